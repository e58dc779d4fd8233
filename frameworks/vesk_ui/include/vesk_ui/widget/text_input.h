// The text input: one line (or, inside the code editor, many) of editable text with a caret and a selection
// moved by mouse and keys, clipboard, grouped undo/redo, input-method composition and scrolling. The code
// editor is built on it, so both share one editing core. The masked password mode draws bullets and never
// hands its text to the scene, the accessibility tree or screen-reader review.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_ui/edit/edit_buffer.h"
#include "vesk_ui/edit/key_action.h"
#include "vesk_ui/edit/text_layout.h"
#include "vesk_ui/widget.h"

namespace vesk_ui::widget::text_input {

/// What an input holds: one line of plain text, one line of secret text, or many lines.
enum class InputMode : std::uint8_t { SingleLine, Password, MultiLine };

/// Whether long lines wrap at the input's width (multi-line only). The numbers are stable.
enum class LineWrap : std::uint8_t { None = 0, Soft = 1 };

/// Collaborators' carets drawn over the text.
struct PresenceCaret {
    std::string name;
    Color color;
    /// Byte offset into the text.
    std::size_t offset = 0;
};

/// Who else is in this text and where; empty for a local field.
struct PresenceCtx {
    std::vector<PresenceCaret> carets;
    /// No collaborators.
    static PresenceCtx empty() { return {}; }
};

/// Chooses the colour of a highlight style (1..255; 0 is plain text) from the theme.
using HighlightPalette = Color (*)(std::uint8_t style, const Theme& theme);

/// An editable text field. UI thread only.
class TextInput final : public Widget {
  public:
    /// An empty single-line input at text size 13.
    static TextInput local();
    /// Sets the id the accessibility node and automation use.
    TextInput with_id(std::string id) &&;
    /// Starts with `text`, caret at its end.
    TextInput with_initial_value(std::string text) &&;
    /// Sets the text size in logical pixels (sans-serif; monospace in multi-line mode).
    TextInput with_text_size(double size) &&;
    /// Sets the mode; `Password` masks the text.
    TextInput with_mode(InputMode mode) &&;
    /// Sets the full text style.
    TextInput with_style(TextStyle style) &&;
    /// Sets the accessibility label.
    TextInput with_label(std::string label) &&;
    /// Sets whether long lines wrap (multi-line; soft by default).
    TextInput with_wrap(LineWrap wrap) &&;
    /// Sets how many columns Tab advances to (multi-line); 4 by default.
    TextInput with_tab_width(int columns) &&;

    TextInput(TextInput&&) noexcept;
    TextInput& operator=(TextInput&&) noexcept;
    ~TextInput() override;

    /// The text (the real one in password mode: only the owner reads it).
    const std::string& text() const { return buffer_.text(); }
    /// Replaces the text, drops undo history and puts the caret at the end.
    void set_text(std::string_view text);
    /// The caret and selection (byte offsets).
    const edit::Selection& selection() const { return buffer_.selection(); }
    /// Moves the caret and selection (clamped to the text); scrolls the caret into view.
    void set_selection(edit::Selection selection);
    InputMode mode() const { return mode_; }
    const std::string& id() const { return id_; }
    const TextStyle& style() const { return style_; }

    /// Height of the text content (all lines, wrapped at the current width), without padding.
    double content_height();
    /// Height of one line of the font.
    double line_height();
    /// Places the input in `rect` (logical pixels) when the owner lays it out itself.
    void apply_layout_external(const Rect& rect);
    /// The rectangle last given.
    const Rect& rect() const { return rect_; }
    /// The text area inside the rectangle (after padding).
    Rect text_area() const;

    /// Draws the input with collaborators' carets.
    void draw(DrawContext& dc, const PresenceCtx& presence);

    /// Performs an editing command; `cx` supplies the clipboard and renderer. False when it changed nothing
    /// it could (e.g. paste with an empty clipboard) or does not apply (newline in a one-line input).
    bool perform_key_action(edit::KeyAction action, Context& cx);
    /// Inserts typed text at the caret (line breaks become spaces in a one-line input).
    void insert_text(std::string_view text);
    /// Collapses the selection onto the caret.
    void collapse_selection();
    /// Ends a mouse drag selection without moving the caret.
    void cancel_drag();
    /// True while a mouse drag selection runs.
    bool dragging() const { return drag_ != DragUnit::None; }
    /// The input-method pre-edit text shown at the caret (empty when none).
    const std::string& composition() const { return composition_; }
    /// Drops a pending composition.
    void clear_composition();

    /// Vertical scroll offset of the content (multi-line).
    double scroll_y() const { return scroll_y_; }
    /// Scrolls to `y`, clamped to the content.
    void set_scroll_y(double y);
    /// Horizontal scroll offset (one-line inputs scroll to keep the caret visible).
    double scroll_x() const { return scroll_x_; }
    /// Scrolls so the caret is inside the text area.
    void scroll_caret_into_view();
    /// The caret rectangle in window coordinates.
    Rect caret_rect();

    /// Highlighting: `highlighter` marks spans whose colours `palette` picks.
    void set_highlighter(edit::Highlighter highlighter, HighlightPalette palette);
    /// Sets the renderer geometry queries use before the first event or draw supplies one.
    void set_renderer(const TextRenderer* renderer);
    /// Undo and redo directly (also bound to keys).
    bool undo();
    bool redo();
    /// Grows with every change of the text.
    std::uint64_t revision() const { return buffer_.revision(); }
    /// Adopts a text changed elsewhere, keeping caret and selection on their characters (found by comparing
    /// the texts: for when the exact edits are not known).
    edit::TextChange adopt_external(std::string text);
    /// Adopts one edit made elsewhere exactly as made (code point positions), keeping caret and selection on
    /// their characters.
    edit::TextChange adopt_splice(edit::CodePoints position, edit::CodePoints removed,
                                  std::string_view inserted);
    /// Starts or stops recording the edits made here as outgoing splices (see EditBuffer::outgoing).
    void record_outgoing(bool on) { buffer_.record_outgoing(on); }
    /// The edits made here since the last `clear_outgoing`, oldest first.
    const std::vector<edit::Splice>& outgoing() const { return buffer_.outgoing(); }
    void clear_outgoing() { buffer_.clear_outgoing(); }
    /// Replaces everything as one undoable edit (a value set by automation).
    void replace_all(std::string_view text);
    /// The edit buffer (read only).
    const edit::EditBuffer& buffer() const { return buffer_; }
    /// The layout (for tests and the code editor's geometry).
    edit::TextLayout& layout() { return layout_; }

    // Widget
    NodeId build_layout(LayoutTree& tree) override;
    void apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) override;
    void draw(DrawContext& dc) override { draw(dc, PresenceCtx::empty()); }
    void handle_event(const Event& event, EventContext& cx) override;
    std::string_view type_name() const override { return "TextInput"; }
    std::optional<CursorShape> cursor_shape(Point position) override;
    std::optional<bool> focus() const override { return focused_; }
    /// Gives or takes focus; losing it ends a drag and a composition, and a one-line input also drops its
    /// selection.
    void set_focus(bool focused) override;
    std::optional<Rect> ime_cursor_rect() const override;
    std::optional<AccessNode> accessibility() override;
    bool perform_action(AccessAction action, std::optional<std::size_t> item) override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) override;
    std::optional<TextInputKind> text_input_kind() const override;
    std::optional<nlohmann::json> get_state() const override;
    void set_state(const nlohmann::json& state) override;
    std::optional<TextReview> text_review() const override;
    bool captures_pointer() const override { return dragging(); }

  private:
    enum class DragUnit : std::uint8_t { None, Grapheme, Word, Line };

    TextInput();
    bool multi_line() const { return mode_ == InputMode::MultiLine; }
    bool masked() const { return mode_ == InputMode::Password; }
    bool wraps() const { return multi_line() && wrap_ == LineWrap::Soft; }
    const TextRenderer& renderer();
    void use_context(const Context& cx);
    void sync_layout_options();
    void after_edit();
    void after_move();
    void move_to(std::size_t caret, bool extend);
    std::size_t motion_target(edit::KeyAction action);
    void delete_by(edit::KeyAction action);
    void insert_newline();
    void insert_tab();
    bool paste(Context& cx);
    Point content_origin() const;
    std::size_t hit(Point window_point);
    void route_event(const Event& event, EventContext& cx);
    void press(const PointerButtonEvent& e, EventContext& cx);
    void paste_primary_at(const PointerButtonEvent& e, EventContext& cx);
    void publish_selection(Context& cx);
    void drag_to(Point window_point);
    void draw_blocks(DrawContext& dc, Point origin, const Rect& area);

    edit::EditBuffer buffer_;
    edit::TextLayout layout_;
    InputMode mode_ = InputMode::SingleLine;
    TextStyle style_ = TextStyle::sans(13);
    std::string id_;
    std::string label_;
    Rect rect_;
    double scroll_x_ = 0;
    double scroll_y_ = 0;
    bool focused_ = false;
    /// The text was replaced before a renderer was known: scroll the caret into view at the next draw.
    bool scroll_pending_ = false;
    std::optional<double> goal_x_;
    DragUnit drag_ = DragUnit::None;
    /// The selected text last made the primary selection ("" after the selection went empty).
    std::string published_selection_;
    edit::Selection drag_origin_;
    std::string composition_;
    std::size_t composition_cursor_ = 0;
    int tab_width_ = 4;
    LineWrap wrap_ = LineWrap::Soft;
    HighlightPalette palette_ = nullptr;
    const TextRenderer* renderer_ = nullptr;
    std::unique_ptr<TextRenderer> own_renderer_;
};

}  // namespace vesk_ui::widget::text_input

namespace vesk_ui {
using widget::text_input::InputMode;
using widget::text_input::PresenceCtx;
using widget::text_input::TextInput;
}  // namespace vesk_ui
