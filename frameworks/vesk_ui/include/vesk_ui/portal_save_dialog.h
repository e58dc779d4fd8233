// The in-window "save as" dialog that answers a portal request when the desktop offers no file chooser: a
// path field prefilled with the suggested name in the user's documents folder (or home), the folder's
// entries to pick from, the request's choices as check boxes, and Cancel and the request's accept button.
// Escape dismisses, Enter saves, Tab and Shift+Tab move the keyboard focus through the field, the list, the
// choices and the buttons, and Space toggles a focused choice or presses a focused button. An existing file
// is refused with the system's text, so nothing is ever chosen for overwriting.
//
// Hosting: the root widget takes pending requests from its `InWindowSaveQueue` each frame, makes a
// `SaveDialog` of the first, and while `is_open()` shows it as a modal layer: call `set_window_rect` with the
// window's rectangle, hand it every key, text, IME and pointer event first (it consumes all of them), draw it
// last, and put its `accessibility()` node above the rest. Once `is_open()` turns false the answer has been
// sent; drop the dialog. Dropping it while open closes the channel without an answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vesk_ui/portal.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/text_input.h"

namespace vesk_ui::portal {

/// The folder a save dialog starts in: the user's documents folder when it exists, else the home folder.
std::filesystem::path default_save_folder();

/// One entry of the folder list.
struct FolderEntry {
    std::string name;
    bool is_folder = false;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

/// The folder's entries as the dialog lists them: ".." first (below the root), then folders, then files,
/// each group sorted by name without regard to case; hidden entries left out; at most `limit` entries.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::size_t limit = 2000);

/// Where the dialog's pieces are, for a card centred in a window.
struct SaveDialogGeometry {
    Rect card;
    Rect title;
    Rect field;
    Rect error;
    Rect list;
    /// The note above the choices; empty without one.
    Rect note;
    std::vector<Rect> choices;
    Rect cancel;
    Rect accept;

    static SaveDialogGeometry for_window(const Rect& window, std::size_t choice_count,
                                         bool with_note = false);
    /// Height of one list row.
    static constexpr double kRowHeight = 24;
};

/// The modal save dialog. UI thread only.
class SaveDialog final : public Widget {
  public:
    /// A dialog for `pending`, starting in `start_folder` (the default save folder when absent).
    explicit SaveDialog(PendingPick pending,
                        std::optional<std::filesystem::path> start_folder = std::nullopt);

    /// True until the dialog has answered.
    bool is_open() const { return answer_.has_value(); }
    /// Lays the dialog out in the window's rectangle (logical pixels).
    void set_window_rect(const Rect& window);
    const SaveDialogGeometry& geometry() const { return geometry_; }

    /// The folder whose entries are listed.
    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<FolderEntry>& entries() const { return entries_; }
    /// The highlighted entry, if any.
    std::optional<std::size_t> highlighted() const { return highlighted_; }
    /// The path field's text.
    const std::string& path_text() const { return field_.text(); }
    /// Replaces the path field's text (as typing would).
    void set_path_text(std::string_view text);
    /// The refusal shown under the field, empty when none.
    const std::string& error_text() const { return error_; }
    /// The current value of each choice.
    const std::vector<std::pair<std::string, std::string>>& choice_values() const { return choice_values_; }

    /// Saves to the path in the field: answers with it when it names a new file in an existing folder;
    /// opens it when it names a folder; otherwise shows why not.
    void save();
    /// Answers "dismissed".
    void cancel();
    /// Opens the folder entry at `index` or puts the file entry's path in the field.
    void choose_entry(std::size_t index);
    /// Flips check box choice `index` (or moves a multiple-choice one to its next option).
    void toggle_choice(std::size_t index);
    /// The action id of the part with keyboard focus (the path field at first).
    std::string focused_id() const;

    // Widget
    void draw(DrawContext& dc) override;
    void handle_event(const Event& event, EventContext& cx) override;
    std::string_view type_name() const override { return "SaveDialog"; }
    std::optional<CursorShape> cursor_shape(Point position) override;
    std::optional<bool> focus() const override { return true; }
    std::optional<Rect> ime_cursor_rect() const override { return field_.ime_cursor_rect(); }
    std::optional<AccessNode> accessibility() override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) override;
    std::optional<TextInputKind> text_input_kind() const override { return TextInputKind::Plain; }
    bool captures_pointer() const override { return is_open(); }

    /// Accessibility and automation ids of the dialog's parts.
    static constexpr const char* kPathFieldId = "portal.save.path";
    static constexpr const char* kListId = "portal.save.entries";
    static constexpr const char* kCancelId = "portal.save.cancel";
    static constexpr const char* kAcceptId = "portal.save.accept";
    static constexpr const char* kChoicePrefix = "portal.save.choice:";
    static constexpr const char* kEntryPrefix = "portal.save.entry:";

  private:
    enum class FocusPart : std::uint8_t { Field, List, Choice, Cancel, Accept };

    std::size_t focus_count() const;
    FocusPart focused_part() const;
    void set_focus_index(std::size_t index);
    void edit_field(const Event& event, EventContext& cx);
    void handle_key(const KeyEvent& key, EventContext& cx);
    void open_folder(const std::filesystem::path& folder);
    void follow_field();
    void move_highlight(int step);
    void scroll_to_highlight();
    std::filesystem::path typed_path() const;
    std::string file_name_in_field() const;
    void handle_pointer(const PointerButtonEvent& press, EventContext& cx);
    std::optional<std::size_t> entry_at(Point point) const;

    PickRequest request_;
    std::optional<PickSender> answer_;
    TextInput field_;
    std::filesystem::path folder_;
    std::vector<FolderEntry> entries_;
    std::optional<std::size_t> highlighted_;
    double list_scroll_ = 0;
    /// Focus order: 0 the field, 1 the list, then the choices, Cancel, the accept button.
    std::size_t focus_ = 0;
    std::string error_;
    std::vector<std::pair<std::string, std::string>> choice_values_;
    SaveDialogGeometry geometry_;
    Rect window_;
};

}  // namespace vesk_ui::portal
