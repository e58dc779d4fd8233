#pragma once
// StructureTab: the Structure tab's description of the selected table: where it is drawn, how far each
// table is scrolled, its keys and wheel, its foreign-key targets and its accessibility node. It reads the
// session's selected table and catalog; a press on a foreign key answers with an intent for the root.

#include <optional>
#include <tuple>
#include <utility>

#include "app/intent.h"
#include "app/workspace_hits.h"
#include "db/session.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/widget.h"

namespace db_client {

/// The Structure tab's content. UI thread only.
class StructureTab {
  public:
    /// Places the tab's area (under the header, inset from the workspace's edges).
    void set_area(vesk_ui::Rect area) { area_ = area; }
    /// The area the structure view draws in.
    vesk_ui::Rect structure_area() const { return area_; }
    /// The selected table's record, when the catalog of `sessions` holds it.
    static const TableInfo* structure_table(const SessionState& sessions);
    /// How far the selected table's structure is scrolled (0 for a table not scrolled yet).
    double structure_offset(const SessionState& sessions) const;
    /// The measured height of the selected table's structure (0 while the tab is not shown).
    double structure_content() const { return content_; }

    /// Scrolls the selected table's structure by `delta` pixels (positive towards the end), clamped; true
    /// when there was a table to scroll.
    bool scroll_structure(double delta, const SessionState& sessions);
    /// Scrolls the structure to `offset` pixels from its top, clamped; true when there was a table.
    bool scroll_structure_to(double offset, const SessionState& sessions);
    /// Up/Down, PgUp/PgDn, Home/End while the tab shows a table; true when taken.
    bool handle_structure_key(const vesk_ui::KeyEvent& key, const SessionState& sessions);
    /// Measures the selected table's structure for scrolling (per frame); nothing while `shown` is false.
    void measure_structure(const vesk_ui::TextRenderer& text, const SessionState& sessions, bool shown);

    /// Draws the selected table's structure (or the hint to select one), recording its hits.
    void draw(vesk_ui::DrawContext& dc, WorkspaceHits& hits, const SessionState& sessions) const;
    /// What a press at `p` on one of the tab's hits asks for: a foreign key's table, or a frame after the
    /// scrollbar moved the view. Nullopt for hits that are not the tab's.
    std::optional<Intent> press(const WorkspaceHit& hit, vesk_ui::Point p, const SessionState& sessions);
    /// The structure view as a region whose value says how far it is scrolled ("scrolled 120 of 840").
    std::optional<vesk_ui::AccessNode> structure_node(const SessionState& sessions) const;

    /// What drawing must leave unchanged.
    auto laid_out_state() const { return std::make_tuple(area_, scroll_, content_); }

  private:
    vesk_ui::Rect area_;
    /// The table whose structure is scrolled and by how many pixels; another table starts at the top.
    std::optional<std::pair<TableRef, double>> scroll_;
    double content_ = 0;
};

}  // namespace db_client
