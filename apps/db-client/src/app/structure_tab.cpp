// The Structure tab's scrolling and its foreign-key targets.

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/db_client_app.h"
#include "views/structure_view.h"

namespace db_client {

namespace {

// One arrow press moves a row's height.
constexpr double kStructureLineStep = 26;

}  // namespace

vesk_ui::Rect DbClientApp::structure_area() const {
    const double top = main_rect.y0 + header_band_height;
    return {main_rect.x0 + 8, top + 8, main_rect.x1 - 8, main_rect.y1 - 8};
}

const TableInfo* DbClientApp::structure_table() const {
    if (!sessions.selected_table) return nullptr;
    return find_table(sessions.catalog, sessions.selected_table->schema, sessions.selected_table->table);
}

double DbClientApp::structure_offset() const {
    if (!structure_scroll || !sessions.selected_table || structure_scroll->first != *sessions.selected_table)
        return 0;
    return structure_scroll->second;
}

void DbClientApp::scroll_structure_to(double offset) {
    const TableInfo* table = structure_table();
    if (table == nullptr) return;
    structure_scroll = {*sessions.selected_table,
                        clamped_structure_scroll(offset, structure_content, structure_area().height())};
    redraw_requested = true;
}

void DbClientApp::scroll_structure(double delta) {
    scroll_structure_to(structure_offset() + delta);
}

void DbClientApp::measure_structure(const vesk_ui::TextRenderer& text) {
    const TableInfo* table = current_tab == WorkspaceTab::Structure ? structure_table() : nullptr;
    structure_content = table != nullptr ? structure_content_height(text, *table) : 0;
}

bool DbClientApp::handle_structure_key(const vesk_ui::KeyEvent& key) {
    using vesk_ui::NamedKey;
    if (current_tab != WorkspaceTab::Structure || !key.mods.none() || structure_table() == nullptr)
        return false;
    if (focused_region && *focused_region != FocusRegion::Tabs) return false;
    const double page = std::max(kStructureLineStep, structure_area().height() - kStructureLineStep);
    if (key.key.is_named(NamedKey::ArrowDown)) {
        scroll_structure(kStructureLineStep);
    } else if (key.key.is_named(NamedKey::ArrowUp)) {
        scroll_structure(-kStructureLineStep);
    } else if (key.key.is_named(NamedKey::PageDown)) {
        scroll_structure(page);
    } else if (key.key.is_named(NamedKey::PageUp)) {
        scroll_structure(-page);
    } else if (key.key.is_named(NamedKey::Home)) {
        scroll_structure_to(0);
    } else if (key.key.is_named(NamedKey::End)) {
        scroll_structure_to(std::numeric_limits<double>::max());
    } else {
        return false;
    }
    return true;
}

void DbClientApp::select_foreign_key_target(const hit::ForeignKeyTarget& target) {
    if (find_table(sessions.catalog, target.schema, target.table) == nullptr) return;
    sessions.select_table(target.schema, target.table);
    schema_tree.expand_schema(target.schema);
    schema_tree.set_selected_table(target.schema, target.table);
    layout_workspace();
    redraw_requested = true;
}

std::optional<vesk_ui::AccessNode> DbClientApp::structure_node() const {
    const TableInfo* table = structure_table();
    if (table == nullptr) return std::nullopt;
    vesk_ui::AccessNode node;
    node.role = vesk_ui::Role::Region;
    node.id = "db.structure";
    node.label = structure_title(*table);
    // How far the description is scrolled, so that a reader knows whether its end (the indexes) shows.
    const double end = std::max(0.0, structure_content - structure_area().height());
    node.value = "scrolled " + std::to_string(std::lround(structure_offset())) + " of " +
                 std::to_string(std::lround(end));
    node.bounds = structure_area();
    return node;
}

}  // namespace db_client
