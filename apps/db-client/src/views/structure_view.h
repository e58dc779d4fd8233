#pragma once
// The structure tab's view of one table: a title with its counts, then the COLUMNS, KEYS and INDEXES
// sections as small read-only tables. Stateless: everything is recomputed from the TableInfo at each draw.
//
// The root widget calls draw_structure_view every frame the structure tab shows a selected table that the
// catalog holds (find_table in db/catalog.h looks it up); otherwise it draws its own placeholder.

#include <string>

#include "db/catalog.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {

/// The title line: the table name, three spaces, then "(n columns)" or "(n columns, m rows)", where m is
/// the count or the server's estimate "≈m".
std::string structure_title(const TableInfo& table);

/// Records the structure of `table` into `scene` starting at the top-left of `area`, each coordinate moved
/// by `transform`. Nothing is clipped: a long description runs below the area.
void draw_structure_view(vesk_ui::Scene& scene, vesk_ui::Transform transform,
                         const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme,
                         const vesk_ui::Rect& area, const TableInfo& table);

}  // namespace db_client
