#pragma once
// The value viewer: a panel beside a results grid showing one cell's whole stored value, wrapped, with a
// selection the mouse and keys make and Ctrl+C copies. JSON objects and arrays are pretty-printed; a binary
// value shows as a hex dump, after its text when its bytes are UTF-8; NULL reads as the grid shows it; a note
// says when the bounds cut the value. "Save to file…" in the title band saves the value's own bytes.

#include <optional>
#include <string>
#include <string_view>

#include "db/results.h"
#include "vesk_ui/access.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/code_editor.h"

namespace db_client {

/// Shown under the viewer's title when the value was cut by the result bounds.
inline constexpr std::string_view kValueCutNote = "Truncated at 16,384 bytes by the result bounds";

/// The text the viewer shows for `cell`: "NULL"; for a binary value its size, its text when the bytes are
/// UTF-8, and its `hex_dump`; a JSON object or array pretty-printed with an indent of two spaces (keys in
/// their stored order); any other text unchanged.
std::string value_viewer_text(const Cell& cell);

/// Bytes as a hex dump: per 16 bytes a line of the offset (8 hex digits), the bytes in hex (a gap after the
/// eighth) and the printable ASCII characters between bars, others as ".".
/// "00000000  68 69                                               |hi|".
std::string hex_dump(std::string_view bytes);

/// The panel's state. UI thread only.
class ValueViewer {
  public:
    ValueViewer();

    /// Shows `cell` of column `column`; the text starts unselected at its top.
    void open(std::string column, const Cell& cell);
    /// Hides the panel.
    void close();
    bool is_open() const { return open_; }
    /// The column name in the title.
    const std::string& column() const { return column_; }
    /// True when the shown value was cut by the result bounds.
    bool cut() const { return cut_; }
    /// The text shown.
    const std::string& text() const { return editor_.text(); }
    /// The bytes "Save to file…" writes (`value_file_bytes`); nullopt for NULL and a cut value, whose
    /// button is shown disabled.
    const std::optional<std::string>& file_bytes() const { return file_bytes_; }

    /// Places the panel; the text area and the close button follow (`text_rect`, `close_rect`).
    void set_rect(const vesk_ui::Rect& rect);
    const vesk_ui::Rect& rect() const { return rect_; }
    /// The title band's close button.
    vesk_ui::Rect close_rect() const;
    /// The title band's "Save to file…" button, left of the close button.
    vesk_ui::Rect save_rect() const;
    /// The wrapped text's area under the title (and the note).
    vesk_ui::Rect text_rect() const;

    /// Gives or takes the keyboard; the text's selection stays.
    void set_focus(bool focused);
    bool focused() const { return editor_.focus().value_or(false); }
    /// Passes pointer, wheel, caret and selection keys and Ctrl+A/Ctrl+C to the text; typing, pasting and
    /// every other editing key are dropped, so the value can be read and copied but never changed.
    void handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// True while a mouse selection drag runs.
    bool captures_pointer() const { return editor_.captures_pointer(); }
    /// The panel: background, title with the column name, close button, the note, the text.
    void draw(vesk_ui::DrawContext& dc);
    /// A "Value" group holding the column name, the note when cut, the text as a read-only field with the
    /// whole shown value, the "Save value to file…" button ("db.value-viewer.save", disabled without
    /// `file_bytes`) and the close button ("db.value-viewer.close").
    vesk_ui::AccessNode access_node();

  private:
    vesk_ui::CodeEditor editor_;
    std::string column_;
    std::optional<std::string> file_bytes_;
    bool cut_ = false;
    bool open_ = false;
    vesk_ui::Rect rect_;
};

}  // namespace db_client
