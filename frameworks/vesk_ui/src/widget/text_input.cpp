// Index:
//   1. Construction and configuration
//   2. Editing commands
//   3. Events (keys, text, composition, pointer, wheel)
//   4. Scrolling and geometry
//   5. Drawing
//   6. Accessibility, review and state
#include "vesk_ui/widget/text_input.h"

#include <algorithm>
#include <cmath>

namespace vesk_ui::widget::text_input {

namespace {

using edit::EditKind;
using edit::KeyAction;
using edit::Selection;

// Multi-line inputs keep the text off their edges; one-line inputs are inset by their owner.
constexpr double kMultiLinePadX = 8;
constexpr double kMultiLinePadY = 6;
// The width of the drawn caret line. scroll_caret_into_view also reserves this width, so a caret
// at the end of the text is not clipped.
constexpr double kCaretWidth = 1.5;

// Turns CRLF and a lone CR into one LF, and in single-line mode turns every line break into a
// space. For example, "a\r\nb" becomes "a\nb" in multi-line mode and "a b" in single-line mode.
// The CR of a pair is dropped and its LF is handled on the next step.
std::string normalize_line_breaks(std::string_view text, bool single_line) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += single_line ? ' ' : '\n';
        } else if (c == '\n' && single_line) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Spaces and tabs count as indentation, both for Home and for the indent that insert_newline
// copies.
bool is_indent(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// 1. Construction and configuration
// ---------------------------------------------------------------------------------------------------------------

TextInput::TextInput() {
    // The options are set before the layout is reset, so the first layout already uses the style
    // and wrap width.
    sync_layout_options();
    layout_.reset(buffer_.text());
}
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;
TextInput::~TextInput() = default;

// Returns a default input, the start of a chain of with_* calls.
TextInput TextInput::local() {
    return TextInput();
}

// Each with_* call is &&-qualified: it changes this object and moves it out, so the calls chain on
// a temporary such as local().
TextInput TextInput::with_id(std::string id) && {
    id_ = std::move(id);
    return std::move(*this);
}

TextInput TextInput::with_initial_value(std::string text) && {
    // The text is normalized for the mode set so far; a later with_mode normalizes it again.
    set_text(text);
    return std::move(*this);
}

TextInput TextInput::with_text_size(double size) && {
    style_.size = size;
    sync_layout_options();
    return std::move(*this);
}

// Changing the mode can change masking and wrapping, so the options are rebuilt. The current text
// is normalized again, which in single-line mode turns line breaks into spaces.
TextInput TextInput::with_mode(InputMode mode) && {
    mode_ = mode;
    if (mode == InputMode::MultiLine) style_.family = FontFamily::Mono;
    sync_layout_options();
    set_text(normalize_line_breaks(buffer_.text(), !multi_line()));
    return std::move(*this);
}

TextInput TextInput::with_style(TextStyle style) && {
    style_ = style;
    sync_layout_options();
    return std::move(*this);
}

TextInput TextInput::with_label(std::string label) && {
    label_ = std::move(label);
    return std::move(*this);
}

TextInput TextInput::with_wrap(LineWrap wrap) && {
    wrap_ = wrap;
    sync_layout_options();
    return std::move(*this);
}

TextInput TextInput::with_tab_width(int columns) && {
    // Widths below 1 are raised to 1, so insert_tab never takes a remainder by zero.
    tab_width_ = std::max(1, columns);
    return std::move(*this);
}

// Replaces the whole text outside the editing commands. Scroll, goal column, drag and pre-edit
// text are all reset.
void TextInput::set_text(std::string_view text) {
    std::string clean = normalize_line_breaks(text, !multi_line());
    // The size is read before clean is moved into the buffer.
    const std::size_t end = clean.size();
    buffer_.reset(std::move(clean), end);
    layout_.reset(buffer_.text());
    scroll_x_ = scroll_y_ = 0;
    goal_x_.reset();
    drag_ = DragUnit::None;
    composition_.clear();
    scroll_pending_ = true;
    // Scrolling needs a renderer to measure the caret. Without one, scroll_pending_ stays set and
    // draw does the scrolling later.
    if (renderer_ || own_renderer_) scroll_caret_into_view();
}

void TextInput::set_selection(Selection selection) {
    const std::size_t size = buffer_.text().size();
    // Offsets past the end are clamped to the text length.
    buffer_.set_selection({std::min(selection.anchor, size), std::min(selection.caret, size)});
    goal_x_.reset();
    scroll_caret_into_view();
}

void TextInput::set_renderer(const TextRenderer* renderer) {
    // A null renderer is ignored, so a renderer once set is kept.
    if (!renderer) return;
    renderer_ = renderer;
    layout_.set_renderer(renderer);
}

const TextRenderer& TextInput::renderer() {
    if (!renderer_) {
        // Geometry was asked for before any frame handed us the window's renderer (e.g. sizing during the
        // first layout): shape with a private one until then.
        if (!own_renderer_) own_renderer_ = std::make_unique<TextRenderer>(256);
        // Geometry methods call renderer() first so that layout_ always has something to shape
        // with.
        layout_.set_renderer(own_renderer_.get());
        return *own_renderer_;
    }
    return *renderer_;
}

// Takes the context's renderer when it has one, and otherwise makes sure a private renderer
// exists.
void TextInput::use_context(const Context& cx) {
    if (cx.text) set_renderer(cx.text);
    renderer();
}

// Rebuilds the layout options from the style, masking and wrapping. The wrap width follows the
// text area and is at least 1, so this must run again whenever rect_, the style or the wrap mode
// changes.
void TextInput::sync_layout_options() {
    edit::LayoutOptions options;
    options.style = style_;
    options.masked = masked();
    if (wraps()) options.wrap_width = std::max(1.0, text_area().width());
    layout_.set_options(options);
}

void TextInput::set_highlighter(edit::Highlighter highlighter, HighlightPalette palette) {
    palette_ = palette;
    layout_.set_highlighter(std::move(highlighter));
}

double TextInput::content_height() {
    renderer();
    return layout_.content_height(buffer_.text());
}

double TextInput::line_height() {
    renderer();
    return layout_.line_height();
}

// An unchanged rectangle returns at once. Otherwise the wrap width is refreshed and scroll_y_ is
// clamped to the new height, provided a renderer exists to measure with.
void TextInput::apply_layout_external(const Rect& rect) {
    if (rect == rect_) return;
    rect_ = rect;
    sync_layout_options();
    if (renderer_ || own_renderer_) set_scroll_y(scroll_y_);
}

// Multi-line areas shrink by 8 at each side and 6 at the top and bottom. In a field 10 wide, x1
// would fall 6 left of x0, so it is pulled back to x0, giving width 0 rather than a negative
// width.
Rect TextInput::text_area() const {
    if (!multi_line()) return rect_;
    Rect area = rect_.inflate(-kMultiLinePadX, -kMultiLinePadY);
    if (area.x1 < area.x0) area.x1 = area.x0;
    if (area.y1 < area.y0) area.y1 = area.y0;
    return area;
}

// ---------------------------------------------------------------------------------------------------------------
// 2. Editing commands
// ---------------------------------------------------------------------------------------------------------------

void TextInput::after_edit() {
    // Every command that changes the text ends here. The layout is updated from the buffer's last
    // change, the remembered column and pre-edit text are dropped, and the caret is scrolled into
    // view.
    layout_.apply_change(buffer_.text(), buffer_.last_change());
    goal_x_.reset();
    composition_.clear();
    scroll_caret_into_view();
}

// A move leaves the text unchanged, so only the scroll needs updating.
void TextInput::after_move() {
    scroll_caret_into_view();
}

// With extend, the anchor stays and only the caret moves; otherwise the selection collapses at
// caret.
void TextInput::move_to(std::size_t caret, bool extend) {
    const Selection& s = buffer_.selection();
    buffer_.set_selection(extend ? Selection{s.anchor, caret} : Selection::at(caret));
}

void TextInput::insert_text(std::string_view text) {
    const std::string clean = normalize_line_breaks(text, !multi_line());
    // Text that is empty after cleaning returns before the buffer is touched.
    if (clean.empty()) return;
    renderer();
    buffer_.replace_selection(clean, EditKind::Typing);
    after_edit();
}

// Identical text is a no-op, so setting the same value makes no edit.
void TextInput::replace_all(std::string_view text) {
    renderer();
    const std::string clean = normalize_line_breaks(text, !multi_line());
    if (clean == buffer_.text()) return;
    buffer_.replace(0, buffer_.text().size(), clean, EditKind::Other);
    after_edit();
}

// Unlike the editing commands, this skips after_edit: the goal column, scroll and caret view are
// left as they are, and only the layout and pre-edit text follow a non-empty change.
edit::TextChange TextInput::adopt_external(std::string text) {
    const edit::TextChange change = buffer_.adopt_external(std::move(text));
    if (!change.empty()) {
        layout_.apply_change(buffer_.text(), change);
        composition_.clear();
    }
    return change;
}

edit::TextChange TextInput::adopt_splice(edit::CodePoints position, edit::CodePoints removed,
                                         std::string_view inserted) {
    const edit::TextChange change = buffer_.adopt_splice(position, removed, inserted);
    if (!change.empty()) {
        layout_.apply_change(buffer_.text(), change);
        composition_.clear();
    }
    return change;
}

void TextInput::collapse_selection() {
    buffer_.set_selection(Selection::at(buffer_.selection().caret));
}

void TextInput::cancel_drag() {
    drag_ = DragUnit::None;
}

void TextInput::clear_composition() {
    composition_.clear();
    composition_cursor_ = 0;
}

bool TextInput::undo() {
    renderer();
    // With nothing to undo, it returns false and leaves the layout and scroll alone.
    if (!buffer_.undo()) return false;
    after_edit();
    return true;
}

bool TextInput::redo() {
    renderer();
    if (!buffer_.redo()) return false;
    after_edit();
    return true;
}

// Computes where a motion puts the caret without moving it. Move* and Select* pairs share a
// target, and perform_key_action decides whether to extend the selection.
std::size_t TextInput::motion_target(KeyAction action) {
    const std::string& text = buffer_.text();
    const std::size_t caret = buffer_.selection().caret;
    const double page = std::max(1.0, std::floor(text_area().height() / layout_.line_height()) - 1);
    // The caret's x is taken on the first vertical step and then reused, so passing through short
    // lines does not pull the caret left. perform_key_action clears it for any other action.
    auto vertical = [&](int lines) {
        if (!goal_x_) goal_x_ = layout_.caret_rect(text, caret).x0;
        return layout_.move_vertically(text, caret, lines, *goal_x_);
    };
    switch (action) {
        case KeyAction::MoveLeft:
        case KeyAction::SelectLeft:
            return layout_.move_grapheme(text, caret, false);
        case KeyAction::MoveRight:
        case KeyAction::SelectRight:
            return layout_.move_grapheme(text, caret, true);
        case KeyAction::MoveUp:
        case KeyAction::SelectUp:
            return vertical(-1);
        case KeyAction::MoveDown:
        case KeyAction::SelectDown:
            return vertical(1);
        case KeyAction::MovePageUp:
        case KeyAction::SelectPageUp:
            return vertical(-static_cast<int>(page));
        case KeyAction::MovePageDown:
        case KeyAction::SelectPageDown:
            return vertical(static_cast<int>(page));
        case KeyAction::MoveWordLeft:
        case KeyAction::SelectWordLeft:
            return layout_.move_word(text, caret, false);
        case KeyAction::MoveWordRight:
        case KeyAction::SelectWordRight:
            return layout_.move_word(text, caret, true);
        case KeyAction::MoveLineStart:
        case KeyAction::SelectLineStart: {
            // Home goes to the first non-blank character of the line, then to its very start.
            const auto [start, end] = layout_.visual_line_bounds(text, caret);
            std::size_t first = start;
            while (first < end && is_indent(text[first])) ++first;
            // On the line "  foo" with the caret at its end, first is 2, so Home goes to 2;
            // pressed again at 2, it goes to the start of the line.
            return caret == first ? start : first;
        }
        case KeyAction::MoveLineEnd:
        case KeyAction::SelectLineEnd:
            // End, like Home, uses the visual line, so on a wrapped line it stops at the wrap.
            return layout_.visual_line_bounds(text, caret).second;
        case KeyAction::MoveDocumentStart:
        case KeyAction::SelectDocumentStart:
            return 0;
        case KeyAction::MoveDocumentEnd:
        case KeyAction::SelectDocumentEnd:
            return text.size();
        default:
            return caret;
    }
}

// A selection is deleted whole, whatever the action. Otherwise the range runs from the caret to
// the next grapheme or word boundary in the action's direction.
void TextInput::delete_by(KeyAction action) {
    const Selection s = buffer_.selection();
    const std::string& text = buffer_.text();
    if (!s.empty()) {
        buffer_.replace_selection({}, EditKind::Other);
    } else {
        const bool forward = action == KeyAction::DeleteForward || action == KeyAction::DeleteWordForward;
        const bool word = action == KeyAction::DeleteWordBackward || action == KeyAction::DeleteWordForward;
        const std::size_t other =
            word ? layout_.move_word(text, s.caret, forward) : layout_.move_grapheme(text, s.caret, forward);
        // At either end of the text there is nothing to delete, and no edit is made.
        if (other == s.caret) return;
        // Grapheme deletions get their own edit kinds, while word deletions use Other.
        const EditKind kind = word      ? EditKind::Other
                              : forward ? EditKind::DeleteForward
                                        : EditKind::DeleteBackward;
        // min and max order the range whichever way the deletion goes.
        buffer_.replace(std::min(other, s.caret), std::max(other, s.caret), {}, kind);
    }
    after_edit();
}

void TextInput::insert_newline() {
    // The new line starts with the indentation of the line the caret is on.
    const std::string& text = buffer_.text();
    const std::size_t start = buffer_.selection().start();
    // At position 0, rfind from 0 could find a newline at 0 itself, so the line start is forced to
    // 0. Example: with "  ab\n  cd" and the caret at 9, the newline is at 4, the line starts at 5,
    // and "\n  " is inserted.
    std::size_t line_start = text.rfind('\n', start == 0 ? 0 : start - 1);
    line_start = (line_start == std::string::npos || start == 0) ? 0 : line_start + 1;
    if (start > 0 && text[start - 1] == '\n') line_start = start;
    std::size_t indent_end = line_start;
    while (indent_end < start && is_indent(text[indent_end])) ++indent_end;
    const std::string inserted = "\n" + text.substr(line_start, indent_end - line_start);
    buffer_.replace_selection(inserted, EditKind::Other);
    after_edit();
}

void TextInput::insert_tab() {
    // Spaces up to the next multiple of the indent width, counted in code points from the line start.
    const std::string& text = buffer_.text();
    const std::size_t start = buffer_.selection().start();
    // With no earlier newline, rfind returns npos, and npos + 1 wraps to 0, the start of the text.
    const std::size_t line_start = start == 0 ? 0 : text.rfind('\n', start - 1) + 1;
    const std::size_t column =
        edit::code_point_count(std::string_view(text).substr(line_start, start - line_start));
    const std::size_t width = static_cast<std::size_t>(std::max(1, tab_width_));
    // With a width of 4, column 6 gets 2 spaces and column 8 gets a full 4.
    buffer_.replace_selection(std::string(width - column % width, ' '), EditKind::Typing);
    after_edit();
}

bool TextInput::paste(Context& cx) {
    // Returns false, leaving the text unchanged, when there is no clipboard or its text is missing
    // or empty.
    if (!cx.clipboard) return false;
    const std::optional<std::string> content = cx.clipboard->text();
    if (!content || content->empty()) return false;
    const std::string clean = normalize_line_breaks(*content, !multi_line());
    buffer_.replace_selection(clean, EditKind::Other);
    after_edit();
    return true;
}

// Runs one key action and reports whether it applied. Actions with their own handling return
// inside the switch, and everything else falls through to a caret motion.
bool TextInput::perform_key_action(KeyAction action, Context& cx) {
    use_context(cx);
    const Selection s = buffer_.selection();
    const bool vertical = action == KeyAction::MoveUp || action == KeyAction::MoveDown ||
                          action == KeyAction::SelectUp || action == KeyAction::SelectDown ||
                          action == KeyAction::MovePageUp || action == KeyAction::MovePageDown ||
                          action == KeyAction::SelectPageUp || action == KeyAction::SelectPageDown;
    if (!vertical) goal_x_.reset();
    switch (action) {
        case KeyAction::SelectAll:
            buffer_.set_selection({0, buffer_.text().size()});
            after_move();
            return true;
        case KeyAction::DeleteBackward:
        case KeyAction::DeleteForward:
        case KeyAction::DeleteWordBackward:
        case KeyAction::DeleteWordForward:
            delete_by(action);
            return true;
        case KeyAction::InsertNewline:
            // Single-line inputs refuse Enter and Tab by returning false.
            if (!multi_line()) return false;
            insert_newline();
            return true;
        case KeyAction::InsertTab:
            if (!multi_line()) return false;
            insert_tab();
            return true;
        case KeyAction::Undo:
            return undo();
        case KeyAction::Redo:
            return redo();
        case KeyAction::Copy:
        case KeyAction::Cut:
            // A masked text never leaves the field.
            if (masked() || s.empty() || !cx.clipboard) return false;
            cx.clipboard->set_text(buffer_.text().substr(s.start(), s.end() - s.start()));
            if (action == KeyAction::Cut) {
                buffer_.replace_selection({}, EditKind::Other);
                after_edit();
            }
            return true;
        case KeyAction::Paste:
            return paste(cx);
        case KeyAction::MoveLeft:
        case KeyAction::MoveRight:
            // With a selection, the arrows collapse it to the side they point at.
            if (!s.empty()) {
                move_to(action == KeyAction::MoveLeft ? s.start() : s.end(), false);
                after_move();
                return true;
            }
            break;
        default:
            break;
    }
    // Whether a motion extends the selection is read from the action's name: any name starting
    // with "select-" extends.
    const bool extend = key_action_name(action).starts_with("select-");
    const std::size_t target = motion_target(action);
    move_to(target, extend);
    after_move();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// 3. Events
// ---------------------------------------------------------------------------------------------------------------

std::size_t TextInput::hit(Point window_point) {
    // Converts a window point to a text offset by subtracting the content origin, which already
    // includes scrolling and the vertical centring of one-line inputs.
    const Point origin = content_origin();
    return layout_.hit_test(buffer_.text(), {window_point.x - origin.x, window_point.y - origin.y});
}

void TextInput::press(const PointerButtonEvent& e, EventContext& cx) {
    // Dividing by e.scale puts the position in the same units as rect_.
    const Point p{e.position.x / e.scale, e.position.y / e.scale};
    if (!rect_.contains(p)) return;
    focused_ = true;
    composition_.clear();
    goal_x_.reset();
    const std::size_t at = hit(p);
    const std::string& text = buffer_.text();
    // Three or more clicks select a line and two select a word; drag_origin_ keeps that first unit
    // so drag_to can keep it selected.
    if (e.clicks >= 3) {
        const auto [s, end] = layout_.line_at(text, at);
        drag_origin_ = {s, end};
        buffer_.set_selection({s, end});
        drag_ = DragUnit::Line;
    } else if (e.clicks == 2) {
        const auto [s, end] = layout_.word_at(text, at);
        drag_origin_ = {s, end};
        buffer_.set_selection({s, end});
        drag_ = DragUnit::Word;
    } else {
        move_to(at, e.mods.shift);
        // For a plain click, the drag origin is the anchor, so a Shift-click followed by a drag
        // keeps extending from the old anchor.
        drag_origin_ = Selection::at(buffer_.selection().anchor);
        drag_ = DragUnit::Grapheme;
    }
    scroll_caret_into_view();
    cx.handled = true;
}

void TextInput::drag_to(Point window_point) {
    const std::string& text = buffer_.text();
    const std::size_t at = hit(window_point);
    if (drag_ == DragUnit::Grapheme) {
        buffer_.set_selection({drag_origin_.anchor, at});
    } else {
        // Word and line drags grow by whole words or lines, keeping the first one selected.
        const auto [s, e] = drag_ == DragUnit::Word ? layout_.word_at(text, at) : layout_.line_at(text, at);
        // Double-clicking "bar" in "foo bar baz" gives the origin 4..7. Dragging into "foo" then
        // selects from 7 back to 0, and dragging into "baz" selects 4..11.
        if (at < drag_origin_.start()) {
            buffer_.set_selection({drag_origin_.end(), s});
        } else {
            buffer_.set_selection({drag_origin_.start(), std::max(e, drag_origin_.end())});
        }
    }
    scroll_caret_into_view();
}

void TextInput::handle_event(const Event& event, EventContext& cx) {
    // Every event is routed first and the selection published afterwards, so any selection change
    // an event makes reaches the primary selection.
    use_context(cx);
    route_event(event, cx);
    publish_selection(cx);
}

// As X11 programs do, whatever is selected becomes the primary selection at once (a drag, a double click,
// Shift with the arrows, select all), for the middle button to paste anywhere.
void TextInput::publish_selection(Context& cx) {
    const Selection s = buffer_.selection();
    if (s.empty()) {
        // Forgetting the last text on an empty selection means that selecting the same text again
        // publishes it anew.
        published_selection_.clear();
        return;
    }
    if (masked() || !focused_ || !cx.clipboard) return;
    std::string selected = buffer_.text().substr(s.start(), s.end() - s.start());
    // Skipping identical text avoids setting the primary selection again on each event.
    if (selected == published_selection_) return;
    cx.clipboard->set_primary_text(selected);
    published_selection_ = std::move(selected);
}

// A middle click inside the field is always marked handled, even with nothing to paste. With
// content, the field takes focus, the caret collapses at the click, and the text is inserted
// there.
void TextInput::paste_primary_at(const PointerButtonEvent& e, EventContext& cx) {
    const Point p{e.position.x / e.scale, e.position.y / e.scale};
    if (!rect_.contains(p)) return;
    cx.handled = true;
    const std::optional<std::string> content = cx.clipboard ? cx.clipboard->primary_text() : std::nullopt;
    if (!content || content->empty()) return;
    focused_ = true;
    composition_.clear();
    goal_x_.reset();
    move_to(hit(p), false);
    buffer_.replace_selection(normalize_line_breaks(*content, !multi_line()), EditKind::Other);
    after_edit();
}

void TextInput::route_event(const Event& event, EventContext& cx) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        // Keys act only on press and while focused; the action a key maps to depends on the line
        // mode.
        if (!focused_ || key->state != KeyState::Pressed) return;
        const auto mode = multi_line() ? edit::LineMode::MultiLine : edit::LineMode::SingleLine;
        const std::optional<KeyAction> action = edit::key_action_for(*key, mode);
        if (!action) return;
        perform_key_action(*action, cx);
        cx.handled = true;
    } else if (const auto* typed = std::get_if<TextInputEvent>(&event)) {
        if (!focused_) return;
        // Committed text replaces any pre-edit text, which is cleared before inserting.
        composition_.clear();
        insert_text(typed->text);
        cx.handled = true;
    } else if (const auto* ime = std::get_if<ImeCompositionEvent>(&event)) {
        // A password's pre-edit text would show in the clear: masked fields take committed text only.
        if (!focused_ || masked()) return;
        composition_ = ime->text;
        // The pre-edit cursor is clamped to the pre-edit length.
        composition_cursor_ = std::min(ime->cursor, composition_.size());
        cx.handled = true;
    } else if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
        if (button->button == PointerButton::Middle) {
            if (button->state == KeyState::Pressed) paste_primary_at(*button, cx);
            return;
        }
        if (button->button != PointerButton::Left) return;
        if (button->state == KeyState::Pressed) {
            press(*button, cx);
        } else if (drag_ != DragUnit::None) {
            drag_ = DragUnit::None;
            cx.handled = true;
        }
    } else if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        if (drag_ == DragUnit::None) return;
        drag_to({move->position.x / move->scale, move->position.y / move->scale});
        cx.handled = true;
    } else if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        const Point p{wheel->position.x / wheel->scale, wheel->position.y / wheel->scale};
        if (!multi_line() || !rect_.contains(p)) return;
        // Line units scroll three lines per step: dy 1 with a line height of 18 gives 54.
        const double step =
            wheel->unit == WheelUnit::Lines ? wheel->dy * 3 * layout_.line_height() : wheel->dy;
        const double before = scroll_y_;
        set_scroll_y(scroll_y_ + step);
        // A non-zero step counts as handled even when clamping keeps the scroll in place at a
        // limit.
        cx.handled = scroll_y_ != before || step != 0;
    } else if (const auto* focus_change = std::get_if<FocusEvent>(&event)) {
        if (!focus_change->gained) drag_ = DragUnit::None;
    }
}

void TextInput::set_focus(bool focused) {
    // Gaining focus only sets the flag; losing it ends any drag and drops pre-edit text.
    focused_ = focused;
    if (!focused) {
        drag_ = DragUnit::None;
        composition_.clear();
        // A field that loses focus drops its selection; an editor keeps it for when the user comes back.
        if (!multi_line()) collapse_selection();
    }
}

std::optional<CursorShape> TextInput::cursor_shape(Point position) {
    // The text cursor shows over the whole field, padding included, and nothing is returned
    // outside it.
    if (rect_.contains(position)) return CursorShape::Text;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// 4. Scrolling and geometry
// ---------------------------------------------------------------------------------------------------------------

Point TextInput::content_origin() const {
    const Rect area = text_area();
    if (multi_line()) return {area.x0 - scroll_x_, area.y0 - scroll_y_};
    // One line sits centred in the field.
    const double lh = const_cast<TextInput*>(this)->layout_.line_height();
    return {area.x0 - scroll_x_, area.y0 + (area.height() - lh) / 2};
}

void TextInput::set_scroll_y(double y) {
    // Single-line inputs never scroll vertically.
    if (!multi_line()) return;
    renderer();
    // The scroll range runs from 0 to the content height minus the area height: content 500 high
    // in an area 200 high allows 0..300.
    const double max = std::max(0.0, layout_.content_height(buffer_.text()) - text_area().height());
    scroll_y_ = std::clamp(y, 0.0, max);
}

void TextInput::scroll_caret_into_view() {
    renderer();
    // The flag is cleared first, since draw scrolls only while it is set.
    scroll_pending_ = false;
    const Rect area = text_area();
    const Rect caret = layout_.caret_rect(buffer_.text(), buffer_.selection().caret);
    if (multi_line()) {
        // The scroll moves only as far as needed: up to the caret's top, or down until the caret's
        // bottom meets the area's bottom.
        if (caret.y0 < scroll_y_) scroll_y_ = caret.y0;
        if (caret.y1 > scroll_y_ + area.height()) scroll_y_ = caret.y1 - area.height();
        set_scroll_y(scroll_y_);
        if (wraps()) return;
    }
    // Without wrapping the caret is kept in view sideways too.
    const double width = area.width();
    if (caret.x0 < scroll_x_) scroll_x_ = caret.x0;
    // With a width of 100, a scroll of 0 and the caret at x 120, the scroll becomes 21.5, which
    // leaves room for the caret's width.
    if (caret.x0 + kCaretWidth > scroll_x_ + width) scroll_x_ = caret.x0 + kCaretWidth - width;
    const double max = std::max(0.0, layout_.content_width(buffer_.text()) + kCaretWidth - width);
    scroll_x_ = std::clamp(scroll_x_, 0.0, max);
}

Rect TextInput::caret_rect() {
    renderer();
    // The layout gives the caret in content coordinates, and adding the origin puts it in window
    // coordinates.
    const Point origin = content_origin();
    return layout_.caret_rect(buffer_.text(), buffer_.selection().caret).translate(origin.x, origin.y);
}

std::optional<Rect> TextInput::ime_cursor_rect() const {
    // Only a focused input reports a rectangle for the input method.
    if (!focused_) return std::nullopt;
    return const_cast<TextInput*>(this)->caret_rect();
}

NodeId TextInput::build_layout(LayoutTree& tree) {
    // Creates a single node with no children; its rectangle comes back through apply_layout.
    return tree.new_node();
}

void TextInput::apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) {
    // The layout rectangle is parent-relative and is moved by the parent offset into window
    // coordinates.
    apply_layout_external(tree.layout(node).translate(parent_offset.x, parent_offset.y));
}

// ---------------------------------------------------------------------------------------------------------------
// 5. Drawing
// ---------------------------------------------------------------------------------------------------------------

void TextInput::draw_blocks(DrawContext& dc, Point origin, const Rect& area) {
    // Blocks without spans or without a palette are drawn in one call, wrapped by words when a
    // wrap width is set and otherwise elided at the end.
    const Color plain = dc.theme.colors.text;
    const auto wrap = layout_.options().wrap_width ? TextWrap::Word : TextWrap::ElideEnd;
    const std::string& text = buffer_.text();
    for (const edit::BlockView& block :
         layout_.visible_blocks(text, area.y0 - origin.y, area.y1 - origin.y)) {
        const double top = origin.y + block.top;
        if (!block.spans || block.spans->empty() || !palette_) {
            dc.text.draw_text(dc.scene, block.display, {origin.x, top}, style_, plain,
                              layout_.options().wrap_width, wrap, dc.transform);
            continue;
        }
        // Highlighted blocks are drawn as runs of one colour per visual line, each placed where Pango put
        // its first character in the shaped line, on the line's baseline.
        for (const edit::VisualLine& line : *block.lines) {
            // Visual lines wholly above or below the area are skipped.
            if (top + line.top + line.height < area.y0 || top + line.top > area.y1) continue;
            std::size_t pos = line.start;
            auto span = block.spans->begin();
            while (pos < line.end) {
                while (span != block.spans->end() && span->end <= pos) ++span;
                std::size_t run_end = line.end;
                std::uint8_t style = 0;
                // Inside a span the run takes its style; in a gap, the run stops where the next
                // span starts, with style 0 meaning plain.
                if (span != block.spans->end() && span->start <= pos) {
                    style = span->style;
                    run_end = std::min(run_end, span->end);
                } else if (span != block.spans->end()) {
                    run_end = std::min(run_end, span->start);
                }
                const std::string_view run = block.display.substr(pos, run_end - pos);
                // Runs of only spaces and tabs draw nothing and are skipped.
                if (run.find_first_not_of(" \t") != std::string_view::npos) {
                    const double x = block.shaped->caret_rect(pos).x0;
                    const Color color = style == 0 ? plain : palette_(style, dc.theme);
                    auto shaped = dc.text.shape(run, style_);
                    // The x comes from the shaped block so the runs line up with the unbroken
                    // text, and each run's own baseline is subtracted to sit it on the line's
                    // baseline.
                    dc.text.draw_text(dc.scene, run, {origin.x + x, top + line.baseline - shaped->baseline()},
                                      style_, color, std::nullopt, TextWrap::ElideEnd, dc.transform);
                }
                pos = run_end;
            }
        }
    }
}

void TextInput::draw(DrawContext& dc, const PresenceCtx& presence) {
    // Each frame hands over the window's renderer before any geometry is taken.
    set_renderer(&dc.text);
    if (rect_.is_empty()) return;
    // A scroll deferred while there was no renderer is done now that one exists.
    if (scroll_pending_) scroll_caret_into_view();
    const Colors& colors = dc.theme.colors;
    const Rect area = text_area();
    const Point origin = content_origin();
    const std::string& text = buffer_.text();
    // The layer clips to the field, and everything until pop_layer is drawn in order: selection,
    // text, other carets, then the caret or pre-edit text on top.
    dc.scene.push_layer(1, dc.transform.apply(rect_));

    const Selection s = buffer_.selection();
    if (!s.empty()) {
        // The selection is drawn at alpha 80 when focused and at 40 when not.
        const Color fill = paint::with_alpha(colors.primary, focused_ ? 80 : 40);
        for (const Rect& r :
             layout_.selection_rects(text, s.start(), s.end(), area.y0 - origin.y, area.y1 - origin.y)) {
            dc.scene.fill_rect(dc.transform.apply(r.translate(origin.x, origin.y)), fill);
        }
    }
    draw_blocks(dc, origin, area);

    for (const PresenceCaret& other : presence.carets) {
        const Rect r =
            layout_.caret_rect(text, std::min(other.offset, text.size())).translate(origin.x, origin.y);
        dc.scene.line(dc.transform.apply(Point{r.x0, r.y0}), dc.transform.apply(Point{r.x0, r.y1}),
                      other.color, 2);
    }

    if (focused_) {
        const Rect caret = caret_rect();
        if (!composition_.empty()) {
            // The pre-edit text sits at the caret on the field's ground, underlined, until it is committed.
            const Size size = dc.text.measure(composition_, style_);
            const Rect box{caret.x0, caret.y0, caret.x0 + size.width,
                           caret.y0 + std::max(size.height, caret.height())};
            dc.scene.fill_rect(dc.transform.apply(box), colors.field);
            dc.text.draw_text(dc.scene, composition_, {caret.x0, caret.y0}, style_, colors.text, std::nullopt,
                              TextWrap::ElideEnd, dc.transform);
            dc.scene.line(dc.transform.apply(Point{box.x0, box.y1 - 1}),
                          dc.transform.apply(Point{box.x1, box.y1 - 1}), colors.text, 1);
            const auto pre = dc.text.shape(composition_, style_);
            // The caret inside the pre-edit text sits at its cursor offset, measured on the shaped
            // pre-edit.
            const double x = caret.x0 + pre->caret_rect(composition_cursor_).x0;
            dc.scene.line(dc.transform.apply(Point{x, caret.y0}), dc.transform.apply(Point{x, caret.y1}),
                          colors.primary, kCaretWidth);
        } else {
            dc.scene.line(dc.transform.apply(Point{caret.x0, caret.y0}),
                          dc.transform.apply(Point{caret.x0, caret.y1}), colors.primary, kCaretWidth);
        }
    }
    dc.scene.pop_layer();
}

// ---------------------------------------------------------------------------------------------------------------
// 6. Accessibility, review and state
// ---------------------------------------------------------------------------------------------------------------

std::optional<AccessNode> TextInput::accessibility() {
    AccessNode node;
    // Multi-line inputs report a multi-line role; the label and id are set only when non-empty.
    node.role = multi_line() ? Role::MultilineTextField : Role::TextField;
    if (!label_.empty()) node.label = label_;
    if (!id_.empty()) node.id = id_;
    // A password's value is never described; the text is the owner's alone.
    if (!masked()) node.value = buffer_.text();
    node.bounds = rect_;
    node.focusable = true;
    node.focused = focused_;
    return node;
}

bool TextInput::perform_action(AccessAction action, std::optional<std::size_t> item) {
    (void)item;
    if (action == AccessAction::Focus || action == AccessAction::Default) {
        set_focus(true);
        return true;
    }
    if (action == AccessAction::Blur) {
        set_focus(false);
        return true;
    }
    return false;
}

bool TextInput::perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) {
    // Key-action ids run whatever id_ is. Other actions need a non-empty id_ that matches.
    if (const auto key = edit::parse_key_action_id(id)) {
        return perform_key_action(*key, cx);
    }
    if (id_.empty() || id != id_) return false;
    use_context(cx);
    switch (action.kind) {
        case SemanticActionKind::Activate:
        case SemanticActionKind::Focus:
            set_focus(true);
            return true;
        case SemanticActionKind::SetValue:
            // The value goes through replace_all, so it is normalized and an identical value makes
            // no edit.
            replace_all(action.value);
            return true;
        case SemanticActionKind::Toggle:
            return false;
    }
    return false;
}

std::optional<TextInputKind> TextInput::text_input_kind() const {
    // Nothing is reported while unfocused; the mode decides the kind otherwise.
    if (!focused_) return std::nullopt;
    switch (mode_) {
        case InputMode::Password:
            return TextInputKind::Password;
        case InputMode::MultiLine:
            return TextInputKind::Multiline;
        case InputMode::SingleLine:
            break;
    }
    return TextInputKind::Plain;
}

std::optional<TextReview> TextInput::text_review() const {
    // Masked inputs give no review. The anchor is included only for a non-empty selection.
    if (masked()) return std::nullopt;
    TextReview review{buffer_.text(), buffer_.selection().caret, std::nullopt};
    if (!buffer_.selection().empty()) review.selection_anchor = buffer_.selection().anchor;
    return review;
}

std::optional<nlohmann::json> TextInput::get_state() const {
    // Saves the selection offsets and both scroll positions.
    const Selection& s = buffer_.selection();
    return nlohmann::json{
        {"anchor", s.anchor}, {"caret", s.caret}, {"scroll_x", scroll_x_}, {"scroll_y", scroll_y_}};
}

void TextInput::set_state(const nlohmann::json& state) {
    // Non-object state is ignored. Missing or non-numeric values count as 0.
    if (!state.is_object()) return;
    auto number = [&](const char* key) -> std::optional<double> {
        auto it = state.find(key);
        if (it == state.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    const std::size_t size = buffer_.text().size();
    auto offset = [&](const char* key) {
        const double v = number(key).value_or(0);
        // Offsets are clamped into 0..size: a caret of 900 in a 50-byte text becomes 50.
        return v <= 0 ? std::size_t{0} : std::min(size, static_cast<std::size_t>(v));
    };
    buffer_.set_selection({offset("anchor"), offset("caret")});
    // scroll_x_ is only kept non-negative here, while scroll_y goes through set_scroll_y and its
    // range clamp.
    scroll_x_ = std::max(0.0, number("scroll_x").value_or(0));
    if (auto y = number("scroll_y")) {
        renderer();
        set_scroll_y(*y);
    }
}

}  // namespace vesk_ui::widget::text_input
