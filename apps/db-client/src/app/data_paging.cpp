// Paging through the selected table on the Data tab, and the tab's title.

#include <algorithm>

#include "app/db_client_app.h"

namespace db_client {

std::string data_page_title(const TableRef& table, std::uint64_t offset, std::size_t rows_on_page,
                            const TableInfo* info) {
    const std::optional<std::int64_t> count = info != nullptr ? info->row_count : std::nullopt;
    const std::uint64_t end = offset + rows_on_page;
    const std::uint64_t last = count ? std::min<std::uint64_t>(end, static_cast<std::uint64_t>(*count)) : end;
    std::string title = table.schema + "." + table.table + "   ·   rows " + std::to_string(offset + 1) + "–" +
                        std::to_string(last);
    // Without a count the estimate stands in, marked; without either the total is left out.
    if (const std::optional<std::string> total = info != nullptr ? row_count_label(*info) : std::nullopt)
        title += " of " + *total;
    return title;
}

bool DbClientApp::page_data(int direction) {
    if (!sessions.selected_table || !sessions.data_result || sessions.page_size == 0) return false;
    if (direction < 0) {
        if (sessions.page_offset == 0) return false;
        sessions.page_offset -= std::min(sessions.page_offset, sessions.page_size);
    } else {
        // A short page is the last one; so is one that reaches the count.
        const TableInfo* info =
            find_table(sessions.catalog, sessions.selected_table->schema, sessions.selected_table->table);
        const std::uint64_t next = sessions.page_offset + sessions.page_size;
        if (sessions.data_result->rows.size() < sessions.page_size) return false;
        if (info != nullptr && info->row_count && next >= static_cast<std::uint64_t>(*info->row_count))
            return false;
        sessions.page_offset = next;
    }
    sessions.request_page();
    data_grid.first_row = 0;
    redraw_requested = true;
    return true;
}

bool DbClientApp::handle_data_paging_key(const vesk_ui::KeyEvent& key) {
    using vesk_ui::NamedKey;
    if (current_tab != WorkspaceTab::Data || focused_region != FocusRegion::Grid) return false;
    if (!key.mods.alt || key.mods.ctrl || key.mods.shift || key.mods.super) return false;
    const bool down = key.key.is_named(NamedKey::PageDown);
    if (!down && !key.key.is_named(NamedKey::PageUp)) return false;
    // Taken at either end too, so the key does nothing else there.
    page_data(down ? 1 : -1);
    return true;
}

}  // namespace db_client
