#pragma once
// The modal "New connection" form: engine, name, server address and credentials or an SQLite file path.
// Saving hands back a connection record (the password stays in memory only) once the port is valid and a
// requested new SQLite file exists.

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "db/connection_record.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/text_input.h"

namespace db_client {

/// The dialog's fields, in index order.
enum class FieldId { Name, Host, Port, Database, User, Password, FilePath };

/// The dialog's controls that are not text fields, each a stop of the Tab order.
enum class DialogControl { EngineSwitch, CreateFile, Cancel, Save };

/// One stop of the dialog's Tab order: a text field or another control.
using DialogStop = std::variant<FieldId, DialogControl>;

/// The engines in the order of the dialog's segmented control.
inline constexpr std::array<Engine, 3> kDialogEngines = {Engine::Sqlite, Engine::Postgres, Engine::Mysql};

/// The text shown beside a port that is not a number from 1 to 65535.
inline constexpr std::string_view kPortError = "Port must be a number from 1 to 65535";

/// The visible fields of an engine, in focus order.
std::vector<FieldId> visible_fields(Engine engine);
/// Every Tab stop of an engine's form, in order: engine switch, fields, (SQLite) the create box, Cancel,
/// Save.
std::vector<DialogStop> tab_stops(Engine engine);
/// The port text as a number from 1 to 65535 ("+8080" and "08080" are 8080); empty text is the engine's
/// default port, and SQLite has no port (its default, whatever the text). Nothing for any other text.
std::optional<std::uint16_t> parse_port(std::string_view text, Engine engine);

/// A problem with one field that keeps the dialog from saving, shown beside that field.
struct FieldError {
    FieldId field;
    std::string message;
};

/// The connection dialog's state. UI thread only.
class ConnectionDialog {
  public:
    ConnectionDialog();

    /// Opens on a fresh PostgreSQL form with the name field focused.
    void open_new();
    /// Focuses one field (or none); the others lose their selection.
    void set_focus(std::optional<FieldId> field);
    /// Focuses one Tab stop (a field or another control).
    void set_focus_stop(DialogStop stop);
    /// The focused Tab stop, if any.
    std::optional<DialogStop> focused_stop() const;
    /// Switches the engine, filling an empty port with the engine's default and keeping focus visible.
    void set_engine(Engine new_engine);
    /// The record the form describes now.
    ConnectionRecord build_record() const;
    /// Closes the dialog and clears the focus.
    void close();

    /// Handles an event while open; a save returns the record (and closes the dialog).
    std::optional<ConnectionRecord> handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// Takes the form's heights from the theme's spacing; the frame calls it before `layout`.
    void update_metrics(const vesk_ui::Theme& theme);
    /// Places the card, its controls and the fields' inputs inside `window`, at the current scroll.
    void layout(const vesk_ui::Rect& window);
    /// Draws the scrim over `window` and the card as last laid out; changes no geometry.
    void draw(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window);
    /// Every field `layout` sets, for the check that drawing leaves them unchanged.
    auto laid_out_state() const {
        return std::make_tuple(scroll_y, card_rect, cancel_rect, save_rect, create_file_rect,
                               engine_option_rects, field_rects, form_rect_, content_height_);
    }
    /// The kind of text the focused field takes (password for the password field), none without a focused
    /// field.
    std::optional<vesk_ui::TextInputKind> text_input_kind() const;
    /// The focused field's caret, for an input method's candidate window.
    std::optional<vesk_ui::Rect> ime_cursor_rect() const;
    /// The dialog's accessibility tree.
    vesk_ui::AccessNode accessibility() const;
    /// A "db.modal." semantic action; a save returns the record.
    std::optional<ConnectionRecord> perform_semantic_action(std::string_view id,
                                                            const vesk_ui::SemanticAction& action);

    /// The input of a field.
    vesk_ui::TextInput& input(FieldId field) { return inputs_[static_cast<std::size_t>(field)]; }
    const vesk_ui::TextInput& input(FieldId field) const { return inputs_[static_cast<std::size_t>(field)]; }

    bool open = false;
    Engine engine = Engine::Postgres;
    std::optional<FieldId> focused;
    /// The focused control that is not a field (exclusive with `focused`).
    std::optional<DialogControl> focused_control;
    /// SQLite: create the file when saving if it does not exist yet.
    bool create_file = false;
    /// Why the last save was refused, until the next save.
    std::optional<FieldError> error;
    /// How far the form is scrolled up inside a card taller than the window.
    double scroll_y = 0;
    vesk_ui::Point pointer;
    vesk_ui::Rect card_rect, cancel_rect, save_rect, create_file_rect;
    std::vector<std::pair<Engine, vesk_ui::Rect>> engine_option_rects;
    std::vector<std::pair<FieldId, vesk_ui::Rect>> field_rects;

  private:
    std::optional<ConnectionRecord> save();
    std::optional<ConnectionRecord> handle_press(vesk_ui::Point p, const vesk_ui::Event& event,
                                                 vesk_ui::EventContext& cx);
    std::optional<ConnectionRecord> handle_key(const vesk_ui::KeyEvent& key, const vesk_ui::Event& event,
                                               vesk_ui::EventContext& cx);
    void focus_step(int direction);
    void activate_control(DialogControl control);
    /// Scrolls so that `rect` (as last laid out) is inside the card.
    void scroll_into_view(const vesk_ui::Rect& rect);
    /// The last laid-out rectangle of a Tab stop.
    vesk_ui::Rect stop_rect(const DialogStop& stop) const;

    double server_form_height_ = 400;
    double file_form_height_ = 302;
    /// The whole form at the current scroll; taller than `card_rect` when the card scrolls.
    vesk_ui::Rect form_rect_;
    double content_height_ = 0;

    std::array<vesk_ui::TextInput, 7> inputs_;
};

}  // namespace db_client
