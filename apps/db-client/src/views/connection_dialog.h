#pragma once
// The modal "New connection" form: engine, name, server address and credentials or an SQLite file path.
// Saving always succeeds and hands back a connection record (the password stays in memory only).

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/connection_record.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/text_input.h"

namespace db_client {

/// The dialog's fields, in index order.
enum class FieldId { Name, Host, Port, Database, User, Password, FilePath };

/// The engines in the order of the dialog's segmented control.
inline constexpr std::array<Engine, 3> kDialogEngines = {Engine::Sqlite, Engine::Postgres, Engine::Mysql};

/// The visible fields of an engine, in focus order.
std::vector<FieldId> visible_fields(Engine engine);
/// The port text as an unsigned 16-bit number ("+8080" is 8080), or the engine's default port.
std::uint16_t parse_port(std::string_view text, Engine engine);

/// The connection dialog's state. UI thread only.
class ConnectionDialog {
  public:
    ConnectionDialog();

    /// Opens on a fresh PostgreSQL form with the name field focused.
    void open_new();
    /// Focuses one field (or none); the others lose their selection.
    void set_focus(std::optional<FieldId> field);
    /// Switches the engine, filling an empty port with the engine's default and keeping focus visible.
    void set_engine(Engine new_engine);
    /// The record the form describes now.
    ConnectionRecord build_record() const;
    /// Closes the dialog and clears the focus.
    void close();

    /// Handles an event while open; a save returns the record (and closes the dialog).
    std::optional<ConnectionRecord> handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// Draws the scrim and the card over `window`.
    void draw(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window);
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
    vesk_ui::Point pointer;
    vesk_ui::Rect card_rect, cancel_rect, save_rect;
    std::vector<std::pair<Engine, vesk_ui::Rect>> engine_option_rects;
    std::vector<std::pair<FieldId, vesk_ui::Rect>> field_rects;

  private:
    std::optional<ConnectionRecord> save();
    std::optional<ConnectionRecord> handle_press(vesk_ui::Point p, const vesk_ui::Event& event,
                                                 vesk_ui::EventContext& cx);
    std::optional<ConnectionRecord> handle_key(const vesk_ui::KeyEvent& key, const vesk_ui::Event& event,
                                               vesk_ui::EventContext& cx);
    void focus_next();

    std::array<vesk_ui::TextInput, 7> inputs_;
};

}  // namespace db_client
