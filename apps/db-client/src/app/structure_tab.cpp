/*
 * Keeps the Structure tab's scroll offset together with the TableRef it was set for, so selecting
 * another table reads as offset 0 until that table is scrolled. measure_structure fills content_
 * each frame, and clamping, the scrollbar hit and the accessibility value all read it, so it
 * should run before keys, presses and drawing use it. Drawing records the area, each foreign-key
 * target and the scrollbar as hits. press turns those hits into intents for the root.
 */
#include "app/structure_tab.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk_ui/painter.h"
#include "views/structure_view.h"

namespace db_client {

namespace {

// One arrow press moves a row's height.
constexpr double kStructureLineStep = 26;

}  // namespace

const TableInfo* StructureTab::structure_table(const SessionState& sessions) {
    // With no selection there is no table. A selection that the catalog does not hold also gives
    // nullptr from find_table, which the callers treat as no table.
    if (!sessions.selected_table) return nullptr;
    return find_table(sessions.catalog, sessions.selected_table->schema, sessions.selected_table->table);
}

double StructureTab::structure_offset(const SessionState& sessions) const {
    // An offset stored for another table does not carry over. For example, if `users` was scrolled
    // to 120 and `orders` is then selected, this returns 0.
    if (!scroll_ || !sessions.selected_table || scroll_->first != *sessions.selected_table) return 0;
    return scroll_->second;
}

bool StructureTab::scroll_structure_to(double offset, const SessionState& sessions) {
    const TableInfo* table = structure_table(sessions);
    if (table == nullptr) return false;
    // Storing replaces the pair, so only the last scrolled table keeps an offset. Returning to an
    // earlier table starts it at the top. The requested offset goes through
    // clamped_structure_scroll with the content and area heights.
    scroll_ = {*sessions.selected_table, clamped_structure_scroll(offset, content_, area_.height())};
    return true;
}

bool StructureTab::scroll_structure(double delta, const SessionState& sessions) {
    // A relative scroll is built on the absolute one. At offset 120, a delta of 26 asks for 146,
    // which is then clamped.
    return scroll_structure_to(structure_offset(sessions) + delta, sessions);
}

void StructureTab::measure_structure(const vesk_ui::TextRenderer& text, const SessionState& sessions,
                                     bool shown) {
    // While the tab is hidden, content_ drops to 0. Drawing then records no scrollbar hit, and the
    // end in the access value becomes 0.
    const TableInfo* table = shown ? structure_table(sessions) : nullptr;
    content_ = table != nullptr ? structure_content_height(text, *table) : 0;
}

bool StructureTab::handle_structure_key(const vesk_ui::KeyEvent& key, const SessionState& sessions) {
    using vesk_ui::NamedKey;
    // Any modifier declines the key so that shortcuts pass through. Without a table, nothing is
    // taken.
    if (!key.mods.none() || structure_table(sessions) == nullptr) return false;
    // A page keeps one line of overlap but is never less than one line. An area 300 high gives
    // 274, and an area 20 high gives 26.
    const double page = std::max(kStructureLineStep, area_.height() - kStructureLineStep);
    if (key.key.is_named(NamedKey::ArrowDown)) {
        scroll_structure(kStructureLineStep, sessions);
    } else if (key.key.is_named(NamedKey::ArrowUp)) {
        scroll_structure(-kStructureLineStep, sessions);
    } else if (key.key.is_named(NamedKey::PageDown)) {
        scroll_structure(page, sessions);
    } else if (key.key.is_named(NamedKey::PageUp)) {
        scroll_structure(-page, sessions);
    } else if (key.key.is_named(NamedKey::Home)) {
        scroll_structure_to(0, sessions);
    } else if (key.key.is_named(NamedKey::End)) {
        // Asks for the largest offset possible and leaves clamping to settle it at the end.
        scroll_structure_to(std::numeric_limits<double>::max(), sessions);
    } else {
        return false;
    }
    return true;
}

void StructureTab::draw(vesk_ui::DrawContext& dc, WorkspaceHits& hits, const SessionState& sessions) const {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const vesk_ui::Rect area = area_;
    if (const TableInfo* table = structure_table(sessions)) {
        hits.add(area, hit::StructureArea{});
        const double offset = structure_offset(sessions);
        for (ForeignKeyTarget& target :
             draw_structure_view(dc.scene, dc.transform, dc.text, dc.theme, area, *table, offset)) {
            hits.add(target.rect, hit::ForeignKeyTarget{std::move(target.schema), std::move(target.table)});
        }
        // The scrollbar hit is recorded only when the content is taller than the area. It is added
        // after the area hit, so it sits above it in paint order.
        if (content_ > area.height())
            hits.add(vesk_ui::Rect{area.x1 - kStructureScrollbarWidth, area.y0, area.x1, area.y1},
                     hit::StructureScrollbar{});
    } else {
        p.text("Select a table to inspect its structure.", {area.x0 + 8, area.y0 + 8}, 14,
               dc.theme.colors.text_muted);
    }
}

std::optional<Intent> StructureTab::press(const WorkspaceHit& hit, vesk_ui::Point p,
                                          const SessionState& sessions) {
    if (const auto* target = std::get_if<hit::ForeignKeyTarget>(&hit)) {
        return intent::SelectTable{target->schema, target->table};
    }
    if (std::holds_alternative<hit::StructureScrollbar>(hit)) {
        // The pointer's y is mapped to an offset. Repaint asks for a frame that draws the new
        // position.
        scroll_structure_to(structure_scroll_at(p.y, area_, content_), sessions);
        return intent::Repaint{};
    }
    return std::nullopt;
}

std::optional<vesk_ui::AccessNode> StructureTab::structure_node(const SessionState& sessions) const {
    const TableInfo* table = structure_table(sessions);
    if (table == nullptr) return std::nullopt;
    vesk_ui::AccessNode node;
    node.role = vesk_ui::Role::Region;
    node.id = "db.structure";
    node.label = structure_title(*table);
    // How far the description is scrolled, so that a reader knows whether its end (the indexes) shows.
    const double end = std::max(0.0, content_ - area_.height());
    node.value = "scrolled " + std::to_string(std::lround(structure_offset(sessions))) + " of " +
                 std::to_string(std::lround(end));
    node.bounds = area_;
    return node;
}

}  // namespace db_client
