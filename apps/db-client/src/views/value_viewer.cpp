/*
 * A read-only panel for one cell's value: a title bar with the column name, a Save button and a
 * close mark, an optional note when the value was cut, and a code editor holding the text. open
 * rebuilds the editor with JSON or plain highlighting, fills it with formatted text, and resets
 * the caret and scroll to the start. cut_ decides the note band, so text_rect, draw and
 * access_node all follow it, and open must set it before sizing the editor. handle_event lets
 * through only keys that move or select the caret or copy, plus pointer, wheel and focus events,
 * so the shown value cannot be edited.
 */
#include "views/value_viewer.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "db/value_file.h"
#include "vesk_ui/painter.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

using vesk_ui::NamedKey;
using vesk_ui::widget::code_editor::Language;

constexpr double kTitleHeight = 30;
constexpr double kNoteHeight = 22;
constexpr double kPadding = 10;
constexpr double kTextSize = 13;
constexpr double kSaveWidth = 112;
constexpr double kSaveTextSize = 12;
constexpr std::string_view kSaveText = "Save to file…";

bool looks_like_json_container(std::string_view text) {
    // Only the first non-whitespace character is checked; parsing later decides whether the text
    // really is JSON.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// Keys that read or select without changing the text.
bool is_reading_key(const vesk_ui::KeyEvent& key) {
    switch (key.key.named) {
        case NamedKey::ArrowUp:
        case NamedKey::ArrowDown:
        case NamedKey::ArrowLeft:
        case NamedKey::ArrowRight:
        case NamedKey::Home:
        case NamedKey::End:
        case NamedKey::PageUp:
        case NamedKey::PageDown:
            return true;
        default:
            break;
    }
    // Select-all and copy with the primary modifier pass, but not with alt added.
    return key.mods.primary() && !key.mods.alt && (key.key.is_char('a') || key.key.is_char('c'));
}

constexpr std::size_t kDumpBytesPerLine = 16;

std::string blob_viewer_text(const BlobCell& blob) {
    // Example: size 1 gives "1 byte" and size 0 gives "0 bytes"; blob.size is the whole value's
    // size, while bytes may hold only its start.
    std::string shown = std::to_string(blob.size) + (blob.size == 1 ? " byte" : " bytes");
    if (blob.cut()) shown += ", the first " + std::to_string(blob.bytes.size()) + " shown";
    // With no bytes held, only the size line is shown.
    if (blob.bytes.empty()) return shown;
    shown += '\n';
    // Bytes that are valid UTF-8 are shown as text under a heading, then the hex dump under its
    // own heading; other bytes get the dump alone.
    if (is_valid_utf8(blob.bytes)) {
        shown += "\nUTF-8 text\n";
        shown += blob.bytes;
        shown += "\n\nHex\n";
    }
    shown += hex_dump(blob.bytes);
    return shown;
}

}  // namespace

std::string hex_dump(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string dump;
    // About 80 characters for each 16-byte line, plus one spare line.
    dump.reserve((bytes.size() / kDumpBytesPerLine + 1) * 80);
    for (std::size_t offset = 0; offset < bytes.size(); offset += kDumpBytesPerLine) {
        if (offset > 0) dump += '\n';
        // The offset as eight hex digits, most significant first: offset 32 gives "00000020".
        for (int shift = 28; shift >= 0; shift -= 4) dump += kHex[(offset >> shift) & 0xF];
        dump += ' ';
        const std::string_view line = bytes.substr(offset, kDumpBytesPerLine);
        for (std::size_t i = 0; i < kDumpBytesPerLine; ++i) {
            // Each byte is preceded by one space and the ninth by two, splitting the line into
            // halves of eight.
            dump += i == kDumpBytesPerLine / 2 ? "  " : " ";
            if (i < line.size()) {
                const auto byte = static_cast<unsigned char>(line[i]);
                dump += kHex[byte >> 4];
                dump += kHex[byte & 0xF];
            } else {
                // A short last line is padded so its text column lines up with those of full
                // lines.
                dump += "  ";
            }
        }
        dump += "  |";
        // Only printable ASCII appears in the text column; every other byte shows as '.'.
        for (char c : line) dump += (c >= 0x20 && c < 0x7F) ? c : '.';
        dump += '|';
    }
    return dump;
}

std::string value_viewer_text(const Cell& cell) {
    if (const auto* blob = std::get_if<BlobCell>(&cell)) return blob_viewer_text(*blob);
    const auto* text = std::get_if<std::string>(&cell);
    // Non-string cells, and strings not starting with { or [, use the grid's display text.
    if (text == nullptr || !looks_like_json_container(*text)) return display_text(cell);
    // Parsed without exceptions: invalid JSON gives a discarded value, and the raw text is then
    // shown unchanged.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return *text;
    // Re-indented with two spaces, keeping key order and non-ASCII characters; invalid UTF-8 in
    // strings is replaced instead of throwing.
    return parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ValueViewer::ValueViewer()
    : editor_(vesk_ui::CodeEditor::local()
                  .with_language(Language::Plain, kTextSize)
                  .with_id("db.value-viewer.text")
                  .with_label("Value")) {}

void ValueViewer::open(std::string column, const Cell& cell) {
    const auto* text = std::get_if<std::string>(&cell);
    const bool json = text != nullptr && looks_like_json_container(*text);
    // The editor is rebuilt so its language follows the value: JSON for any text starting with {
    // or [, even when parsing failed and the raw text is shown.
    editor_ = vesk_ui::CodeEditor::local()
                  .with_language(json ? Language::Json : Language::Plain, kTextSize)
                  .with_id("db.value-viewer.text")
                  .with_label("Value");
    editor_.set_text(value_viewer_text(cell));
    column_ = std::move(column);
    const auto* blob = std::get_if<BlobCell>(&cell);
    // Must be set before text_rect below, which adds the note's height to the text area's top.
    cut_ = (text != nullptr && is_cut_cell_text(*text)) || (blob != nullptr && blob->cut());
    // When this holds no bytes, the Save button is drawn muted and reported as disabled.
    file_bytes_ = value_file_bytes(cell);
    editor_.set_rect(text_rect());
    // Setting the text leaves the caret at its end; a value is read from its start.
    editor_.input().set_selection(vesk_ui::edit::Selection::at(0));
    editor_.input().set_scroll_y(0);
    open_ = true;
}

void ValueViewer::close() {
    open_ = false;
    editor_.set_focus(false);
}

void ValueViewer::set_rect(const vesk_ui::Rect& rect) {
    rect_ = rect;
    // The editor follows the text area, which also depends on cut_.
    editor_.set_rect(text_rect());
}

vesk_ui::Rect ValueViewer::close_rect() const {
    // A square as tall as the title bar, in the panel's top-right corner.
    return {rect_.x1 - kTitleHeight, rect_.y0, rect_.x1, rect_.y0 + kTitleHeight};
}

vesk_ui::Rect ValueViewer::save_rect() const {
    const vesk_ui::Rect close = close_rect();
    // Save sits just left of the close square and never starts left of the panel.
    const double x0 = std::max(close.x0 - kSaveWidth, rect_.x0);
    return {x0, rect_.y0 + 4, close.x0, rect_.y0 + kTitleHeight - 4};
}

vesk_ui::Rect ValueViewer::text_rect() const {
    const double top = rect_.y0 + kTitleHeight + (cut_ ? kNoteHeight : 0);
    // min keeps the text area's top from passing its bottom in a short panel; the 1 px insets
    // leave the outline stroke uncovered.
    return {rect_.x0 + 1, std::min(top, rect_.y1), rect_.x1 - 1, rect_.y1 - 1};
}

void ValueViewer::set_focus(bool focused) {
    // A drag in progress is cancelled before focus goes, so it does not carry on unfocused.
    if (!focused) editor_.cancel_drag();
    editor_.set_focus(focused);
}

void ValueViewer::handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // Any key not in is_reading_key, and any event type not listed, is dropped before the editor
    // sees it.
    const bool passes = std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, vesk_ui::KeyEvent>) {
                return is_reading_key(e);
            } else {
                return std::is_same_v<E, vesk_ui::PointerMoveEvent> ||
                       std::is_same_v<E, vesk_ui::PointerButtonEvent> ||
                       std::is_same_v<E, vesk_ui::WheelEvent> || std::is_same_v<E, vesk_ui::FocusEvent>;
            }
        },
        event);
    if (passes) editor_.handle_event(event, cx);
}

void ValueViewer::draw(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const vesk_ui::Colors& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    p.fill_rect(rect_, palette.surface);
    const vesk_ui::Rect title{rect_.x0, rect_.y0, rect_.x1, rect_.y0 + kTitleHeight};
    p.fill_rect(title, palette.header);
    const std::string heading = "Value · " + column_;
    const double h = dc.text.measure(heading, kTextSize).height;
    p.text(heading, {title.x0 + kPadding, title.y0 + (kTitleHeight - h) / 2}, kTextSize, colors.text,
           std::max(title.width() - kTitleHeight - kSaveWidth - 2 * kPadding, 0.0));
    const vesk_ui::Rect save = save_rect();
    // Without file bytes, the header fill and muted text make the button look unavailable.
    p.fill_rounded_rect(save, 4, file_bytes_ ? colors.control : palette.header);
    const vesk_ui::Size label = dc.text.measure(kSaveText, kSaveTextSize);
    p.text(kSaveText, {save.center().x - label.width / 2, save.center().y - label.height / 2}, kSaveTextSize,
           file_bytes_ ? colors.text : colors.text_muted, save.width());
    const vesk_ui::Rect close = close_rect();
    const vesk_ui::Size x = dc.text.measure("✕", kTextSize);
    p.text("✕", {close.center().x - x.width / 2, close.center().y - x.height / 2}, kTextSize,
           colors.text_muted);
    if (cut_) {
        const double nh = dc.text.measure(kValueCutNote, 12).height;
        p.text(kValueCutNote, {rect_.x0 + kPadding, title.y1 + (kNoteHeight - nh) / 2}, 12, colors.accent_4,
               std::max(rect_.width() - 2 * kPadding, 0.0));
    }
    // Clipped to the text area so the editor cannot draw over the title bar or the note.
    p.push_clip(text_rect());
    editor_.draw_embedded(dc);
    p.pop();
    // The outline is drawn last, over the editor's edges.
    p.stroke_rect(rect_, colors.outline, 1);
}

vesk_ui::AccessNode ValueViewer::access_node() {
    using vesk_ui::AccessNode;
    using vesk_ui::Role;
    AccessNode panel;
    panel.role = Role::Group;
    panel.label = "Value";
    panel.id = "db.value-viewer";
    panel.description = column_;
    panel.bounds = rect_;
    std::vector<AccessNode> kids;
    if (cut_) {
        AccessNode note;
        note.role = Role::Label;
        note.label = std::string(kValueCutNote);
        kids.push_back(std::move(note));
    }
    // Starts from the editor's own node, or an empty one, and then overrides its label, value and
    // bounds.
    AccessNode text = editor_.accessibility().value_or(AccessNode{});
    text.label = "Value of " + column_;
    text.value = editor_.text();
    text.bounds = text_rect();
    kids.push_back(std::move(text));
    AccessNode save_button;
    save_button.role = Role::Button;
    save_button.label = "Save value to file…";
    save_button.action_id = "db.value-viewer.save";
    save_button.disabled = !file_bytes_.has_value();
    save_button.bounds = save_rect();
    kids.push_back(std::move(save_button));
    AccessNode close_button;
    close_button.role = Role::Button;
    close_button.label = "Close value viewer";
    close_button.action_id = "db.value-viewer.close";
    close_button.bounds = close_rect();
    kids.push_back(std::move(close_button));
    // Children, in order: the note when the value was cut, the text, Save, then close.
    return std::move(panel).with_children(std::move(kids));
}

}  // namespace db_client
