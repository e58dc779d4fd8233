/*
 * Holds the palette's state changes, its geometry, its painting and its accessibility tree. show
 * and close reset everything, and the field is rebuilt from scratch rather than cleared; set_rows
 * and ask_parameter replace the content and put the choice back on row 0. rects is the single
 * source of geometry: row_at, layout, draw and access_node all call it, so hit-testing, the
 * field's placement and painting agree. first_shown maps visible slot i to row first_shown()+i, so
 * the list scrolls with the choice. The "No matches" line is decided by shows_no_matches in three
 * places, so the card reserves the message strip whenever that text is drawn.
 */
#include "views/command_palette.h"

#include <algorithm>

#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

constexpr double kCardWidth = 620;
constexpr double kFieldHeight = 34;
constexpr double kMessageHeight = 24;
constexpr double kRowHeight = 44;
constexpr double kInset = 14;

constexpr std::string_view kNoMatches = "No matches";

// A query that found nothing says so, in place of an empty list that reads as "still searching".
bool shows_no_matches(const std::string& text, std::size_t rows, bool asking, const std::string& message) {
    // Rows on screen, a parameter being asked for, or a message already in the strip all rule out
    // the line.
    if (rows != 0 || asking || !message.empty()) return false;
    // Text made only of spaces, tabs and '>' counts as no query yet. So ">" (the command prefix
    // alone) or "  " shows nothing, while "> x" with zero rows shows "No matches".
    return text.find_first_not_of(" \t>") != std::string::npos;
}

// Rebuilt on every close and ask_parameter, so old text, selection, focus and a parameter's label
// never carry over.
vesk_ui::TextInput palette_field() {
    return vesk_ui::TextInput::local().with_id("db.palette.field").with_label("Search").with_text_size(14);
}

}  // namespace

std::string_view palette_kind_icon(std::string_view kind) {
    struct Icon {
        std::string_view kind;
        std::string_view glyph;
    };
    static constexpr Icon kIcons[] = {
        {"database.table", "T"},        {"database.view", "V"},        {"database.column", "C"},
        {"database.schema", "S"},       {"database.database", "D"},    {"database.connection", "⇄"},
        {"database.query-result", "R"}, {"database.transaction", "X"}, {"database.query-history-entry", "H"},
        {"database.saved-query", "Q"},  {"database.workspace", "›"},   {"command", "›"},
    };
    // A linear scan of a small fixed table; any kind not listed falls through to the bullet.
    for (const Icon& icon : kIcons) {
        if (icon.kind == kind) return icon.glyph;
    }
    return "•";
}

CommandPalette::CommandPalette() : field(palette_field()) {}

void CommandPalette::show() {
    // Closing first means a reopened palette never inherits rows, a parameter or a message from
    // the last session.
    close();
    open_ = true;
    field.set_focus(true);
}

void CommandPalette::close() {
    open_ = false;
    field = palette_field();
    rows_.clear();
    selected_ = 0;
    queried_text_.clear();
    parameter_.reset();
    message.clear();
}

void CommandPalette::set_rows(std::vector<PaletteRow> rows) {
    rows_ = std::move(rows);
    selected_ = 0;
}

void CommandPalette::move_selection(int delta) {
    if (rows_.empty()) return;
    // Signed arithmetic lets a move above row 0 clamp to 0 instead of wrapping size_t. With 5 rows
    // and selected 1, delta -3 gives -2, so 0; delta +10 gives 11, so 4. The empty check above is
    // needed because the upper bound would otherwise be -1, below the lower bound.
    const auto moved = static_cast<std::ptrdiff_t>(selected_) + delta;
    selected_ = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(moved, 0, std::ssize(rows_) - 1));
}

void CommandPalette::select(std::size_t index) {
    // An out-of-range index is ignored and the choice stays put.
    if (index < rows_.size()) selected_ = index;
}

const PaletteRow* CommandPalette::selected_row() const {
    return selected_ < rows_.size() ? &rows_[selected_] : nullptr;
}

void CommandPalette::ask_parameter(PaletteParameter parameter, const std::string& default_value) {
    field = palette_field().with_label(parameter.label);
    field.set_text(default_value);
    // The default is selected, so typing replaces it.
    field.set_selection({0, default_value.size()});
    field.set_focus(true);
    parameter_ = std::move(parameter);
    // Clearing rows shrinks the card to the field and strip, and clearing the message lets the
    // strip show the parameter's action line.
    rows_.clear();
    selected_ = 0;
    message.clear();
}

std::size_t CommandPalette::first_shown() const {
    // With 9 visible rows, selected 3 gives 0, and selected 12 gives 12+1-9 = 4, so rows 4 to 12
    // show and the chosen row sits in the last slot.
    return selected_ < kVisibleRows ? 0 : selected_ + 1 - kVisibleRows;
}

PaletteRects CommandPalette::rects(const vesk_ui::Rect& window) const {
    // The card keeps a 16px margin on each side and is capped at 620. A 500-wide window gives a
    // 468-wide card.
    const double width = std::min(window.width() - 32, kCardWidth);
    const double x0 = window.x0 + (window.width() - width) / 2;
    // The card's top sits 12% down the window, but never more than 96px.
    const double y0 = window.y0 + std::min(96.0, window.height() * 0.12);
    const std::size_t shown = std::min(kVisibleRows, rows_.size());
    // The strip is reserved for a message, for a parameter's action line, or for "No matches".
    const bool has_message = !message.empty() || parameter_.has_value() ||
                             shows_no_matches(field.text(), rows_.size(), parameter_.has_value(), message);
    PaletteRects rects;
    // With y0 = 96 and a strip, rows start at 96+14+34+24+8 = 176; three rows then end the card at
    // 176+132+14 = 322.
    const double rows_top = y0 + kInset + kFieldHeight + (has_message ? kMessageHeight : 0) + 8;
    rects.card = {x0, y0, x0 + width, rows_top + static_cast<double>(shown) * kRowHeight + kInset};
    rects.field = {x0 + kInset, y0 + kInset, x0 + width - kInset, y0 + kInset + kFieldHeight};
    rects.message = {rects.field.x0, rects.field.y1 + 4, rects.field.x1, rects.field.y1 + 4 + kMessageHeight};
    for (std::size_t i = 0; i < shown; ++i) {
        const double top = rows_top + static_cast<double>(i) * kRowHeight;
        rects.rows.push_back({x0 + 6, top, x0 + width - 6, top + kRowHeight});
    }
    return rects;
}

std::optional<std::size_t> CommandPalette::row_at(const vesk_ui::Rect& window, vesk_ui::Point p) const {
    const PaletteRects r = rects(window);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        // The slot index is turned into a row index by adding the scroll offset.
        if (r.rows[i].contains(p)) return first_shown() + i;
    }
    return std::nullopt;
}

void CommandPalette::layout(const vesk_ui::Rect& window) {
    // The field draws and hit-tests in the rectangle last given here, so this must run after any
    // change that resizes the card.
    field.apply_layout_external(rects(window).field);
}

void CommandPalette::draw(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window, vesk_ui::Point pointer) {
    const auto& colors = dc.theme.colors;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    // The scrim covers the whole window and dims what lies behind the modal card.
    p.fill_rect(window, colors.scrim);
    const PaletteRects r = rects(window);
    p.fill_rounded_rect(r.card, corner_radius(r.card, 10), vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(r.card), 10,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    p.fill_rounded_rect(r.field, corner_radius(r.field, 6), colors.field);
    field.draw(dc, {});
    // A hint appears only while the field is empty: the search hint normally, or the parameter's
    // own placeholder.
    if (field.text().empty() && !parameter_) {
        p.text("Search tables, columns, queries … or type > for commands", {r.field.x0 + 10, r.field.y0 + 9},
               13, colors.text_muted, r.field.width() - 20);
    } else if (field.text().empty() && parameter_) {
        p.text(parameter_->placeholder, {r.field.x0 + 10, r.field.y0 + 9}, 13, colors.text_muted,
               r.field.width() - 20);
    }
    // A message takes the strip in place of the parameter's action line.
    if (!message.empty()) {
        p.text(message, {r.message.x0 + 2, r.message.y0 + 4}, 12, colors.accent_4, r.message.width());
    } else if (parameter_) {
        p.text(parameter_->action_label + " · " + parameter_->resource_label + " — " + parameter_->label,
               {r.message.x0 + 2, r.message.y0 + 4}, 12, colors.text_muted, r.message.width());
    }
    // This is reached only with no message and no parameter, so the strip is otherwise blank.
    if (shows_no_matches(field.text(), rows_.size(), parameter_.has_value(), message)) {
        p.text(std::string(kNoMatches), {r.message.x0 + 2, r.message.y0 + 4}, 12, colors.text_muted,
               r.message.width());
    }
    const std::size_t first = first_shown();
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        // first+i stays inside rows_: once selected passes 8, first+8 equals selected; before
        // that, first is 0 and there are no more slots than rows.
        const PaletteRow& row = rows_[first + i];
        const vesk_ui::Rect& box = r.rows[i];
        // The chosen row's highlight wins over the hover tint.
        if (first + i == selected_) {
            p.fill_rounded_rect(box, corner_radius(box, 6), vesk_ui::paint::with_alpha(colors.primary, 0.18));
        } else if (box.contains(pointer)) {
            p.fill_rounded_rect(box, corner_radius(box, 6), vesk_ui::paint::with_alpha(colors.tint, 0.06));
        }
        const vesk_ui::Rect icon{box.x0 + 8, box.y0 + 10, box.x0 + 32, box.y0 + 34};
        p.fill_rounded_rect(icon, corner_radius(icon, 5), colors.field);
        p.text(palette_kind_icon(row.kind), {icon.x0 + 7, icon.y0 + 4}, 12, colors.accent, 20);
        const double text_x = icon.x1 + 10;
        // A 170px right column holds the action and provider; title and subtitle get the rest less
        // an 8px gap.
        const double right_width = 170;
        const double text_width = box.x1 - text_x - right_width - 8;
        p.text(row.title, {text_x, box.y0 + 5}, 13.5, colors.text, text_width);
        p.text(row.subtitle, {text_x, box.y0 + 24}, 11.5, colors.text_muted, text_width);
        p.text(row.action_label, {box.x1 - right_width, box.y0 + 6}, 12, colors.text, right_width - 8);
        p.text(row.provider, {box.x1 - right_width, box.y0 + 24}, 11, colors.text_muted, right_width - 8);
    }
}

vesk_ui::AccessNode CommandPalette::access_node(const vesk_ui::Rect& window) {
    using vesk_ui::AccessNode;
    using vesk_ui::Role;
    const PaletteRects r = rects(window);
    AccessNode palette;
    palette.role = Role::Dialog;
    palette.id = "db.palette";
    palette.label = parameter_ ? parameter_->action_label : std::string("Command palette");
    if (!message.empty()) palette.description = message;
    if (shows_no_matches(field.text(), rows_.size(), parameter_.has_value(), message))
        palette.description = std::string(kNoMatches);
    palette.modal = true;
    palette.bounds = r.card;
    std::vector<AccessNode> kids;
    if (auto node = field.accessibility()) kids.push_back(std::move(*node));
    const std::size_t first = first_shown();
    // Every row is exposed, not only the visible ones; ids and positions follow the row index,
    // with positions counted from 1.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        AccessNode hit;
        hit.role = Role::ListItem;
        hit.id = "db.palette.hit." + std::to_string(i);
        hit.label = rows_[i].title;
        hit.description = rows_[i].subtitle.empty() ? rows_[i].action_label
                                                    : rows_[i].subtitle + " · " + rows_[i].action_label;
        hit.value = rows_[i].provider;
        hit.selected = i == selected_;
        hit.position_in_set = static_cast<std::uint32_t>(i + 1);
        hit.set_size = static_cast<std::uint32_t>(rows_.size());
        // Only scrolled-in rows get bounds. Checking i >= first first keeps the unsigned
        // subtraction from wrapping.
        if (i >= first && i - first < r.rows.size()) hit.bounds = r.rows[i - first];
        kids.push_back(std::move(hit));
    }
    return std::move(palette).with_children(std::move(kids));
}

}  // namespace db_client
