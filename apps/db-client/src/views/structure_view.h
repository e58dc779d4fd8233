#pragma once
// The structure tab's view of one table: a title with its counts, then the COLUMNS, KEYS and INDEXES
// sections as small read-only tables. Stateless: everything is recomputed from the TableInfo at each draw.
//
// The root widget calls draw_structure_view every frame the structure tab shows a selected table that the
// catalog holds (find_table in db/catalog.h looks it up); otherwise it draws its own placeholder.

#include <string>
#include <vector>

#include "db/catalog.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {

/// The title line: the table name, three spaces, then "(n columns)" or "(n columns, m rows)", where m is
/// the count or the server's estimate "≈m".
std::string structure_title(const TableInfo& table);

/// A foreign key's referenced table as drawn in the KEYS section: a press there selects that table.
struct ForeignKeyTarget {
    vesk_ui::Rect rect;  ///< the References cell as drawn, in the view's coordinates
    std::string schema;
    std::string table;
};

/// Width of the scrollbar drawn at the right edge of the area when the content is taller than it.
inline constexpr double kStructureScrollbarWidth = 8;

/// The height of the whole description of `table`, from the title to the last index row.
double structure_content_height(const vesk_ui::TextRenderer& text, const TableInfo& table);

/// `offset` clamped so the content's end stays at the area's bottom (0 when everything fits).
double clamped_structure_scroll(double offset, double content_height, double area_height);

/// The scroll offset that puts the scrollbar thumb's middle at `y` (a press on the track).
double structure_scroll_at(double y, const vesk_ui::Rect& area, double content_height);

/// Records the structure of `table` into `scene` in `area`, each coordinate moved by `transform`, scrolled
/// up by `scroll` (clamped). Content taller than the area is clipped to it and gets a scrollbar at the
/// right edge; cells too wide for their column end in "…". Returns the foreign-key targets drawn
/// inside the area.
std::vector<ForeignKeyTarget> draw_structure_view(vesk_ui::Scene& scene, vesk_ui::Transform transform,
                                                  const vesk_ui::TextRenderer& text,
                                                  const vesk_ui::Theme& theme, const vesk_ui::Rect& area,
                                                  const TableInfo& table, double scroll = 0);

}  // namespace db_client
