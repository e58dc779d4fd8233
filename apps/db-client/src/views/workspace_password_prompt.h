#pragma once
// The modal "Workspace password" prompt: asks for the password of the server a shared workspace lives on,
// when the client library found none (or the server refused the one given). The field is masked: the
// scene shows bullets, the accessibility tree never carries its value and an input method's pre-edit text
// is never drawn. The password stays in the field only until Connect hands it to the owner.

#include <optional>
#include <string>
#include <string_view>

#include "vesk_ui/widget.h"
#include "vesk_ui/widget/text_input.h"

namespace db_client {

/// The prompt's keyboard stops, in Tab order.
enum class PasswordPromptStop { Field, Cancel, Connect };

/// What an event or a semantic action on the prompt asks its owner to do.
enum class PasswordPromptAnswer { None, Cancel, Connect };

/// Where the prompt's parts are, for a card centred in a window.
struct PasswordPromptGeometry {
    vesk_ui::Rect card;
    vesk_ui::Rect title;
    /// The line naming the server.
    vesk_ui::Rect server;
    vesk_ui::Rect field;
    /// The refusal under the field.
    vesk_ui::Rect error;
    vesk_ui::Rect cancel;
    vesk_ui::Rect connect;

    /// The card (at most 440 wide) centred in `window`.
    static PasswordPromptGeometry for_window(const vesk_ui::Rect& window);
};

/// The prompt's state. UI thread only.
class WorkspacePasswordPrompt {
  public:
    /// Accessibility and automation ids.
    static constexpr std::string_view kLayerId = "db.workspace-password";
    static constexpr std::string_view kFieldId = "db.workspace-password.field";
    static constexpr std::string_view kCancelId = "db.workspace-password.cancel";
    static constexpr std::string_view kConnectId = "db.workspace-password.connect";

    WorkspacePasswordPrompt();

    /// Shows the prompt for the server at `location` (a URI without password) with an empty, focused field;
    /// `error` (empty for none) is shown under the field.
    void open(std::string location, std::string error);
    /// Hides the prompt and empties the field.
    void close();
    bool is_open() const { return open_; }
    /// Takes the typed password out of the field, leaving it empty.
    std::string take_password();

    /// Every event while open: Tab and Shift+Tab move between the field and the buttons, Enter connects (or
    /// presses the focused button), Space presses a focused button, Escape cancels; the rest goes to the
    /// field while it has the keyboard.
    PasswordPromptAnswer handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// A "db.workspace-password." semantic action: focus or set the field, press a button.
    PasswordPromptAnswer perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction& action);

    /// Places the card and the field inside `window`.
    void layout(const vesk_ui::Rect& window);
    /// Draws the scrim over `window` and the card as last laid out; changes no geometry.
    void draw(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window);
    /// The prompt's accessibility tree: the field's node carries no value.
    vesk_ui::AccessNode accessibility() const;
    /// Password while the field has the keyboard, else none.
    std::optional<vesk_ui::TextInputKind> text_input_kind() const;
    std::optional<vesk_ui::Rect> ime_cursor_rect() const;

    const PasswordPromptGeometry& geometry() const { return geometry_; }
    PasswordPromptStop focused() const { return focus_; }
    void set_focus(PasswordPromptStop stop);
    const std::string& location() const { return location_; }
    const std::string& error() const { return error_; }
    /// The field; its text is the password, which only the owner reads.
    const vesk_ui::TextInput& field() const { return field_; }

  private:
    PasswordPromptAnswer handle_key(const vesk_ui::KeyEvent& key, const vesk_ui::Event& event,
                                    vesk_ui::EventContext& cx);
    PasswordPromptAnswer handle_press(vesk_ui::Point p, const vesk_ui::Event& event,
                                      vesk_ui::EventContext& cx);

    bool open_ = false;
    std::string location_;
    std::string error_;
    PasswordPromptStop focus_ = PasswordPromptStop::Field;
    vesk_ui::Point pointer_;
    PasswordPromptGeometry geometry_;
    vesk_ui::TextInput field_;
};

}  // namespace db_client
