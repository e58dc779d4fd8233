#pragma once
// The schema tree of the navigator sidebar: the active catalog flattened into indented rows (schemas, their
// tables and views, the columns of expanded tables), drawn into the frame's scene under the title "SCHEMA",
// with the hit zones the root widget's press handling uses.
//
// The root widget calls:
//   prepare(...)                             in the per-frame hook (metrics, rebuilds `rows`)
//   rect = tree_rect, then paint(...)        every frame the sidebar is drawn
//   pointer = event position / scale         on every pointer move
//   tree_hit + apply_tree_hit                on a left press while the sidebar accepts clicks
//   scroll_tree(wheel_row_delta(v))          on a wheel inside `rect` that the active grid did not take
//   expand_schema                            for the FocusCatalog operation

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/catalog.h"
#include "db/session.h"
#include "vesk_ui/color.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {

/// A schema row of the flattened tree.
struct TreeSchemaRow {
    std::string schema;
    friend bool operator==(const TreeSchemaRow&, const TreeSchemaRow&) = default;
};
/// A table (or view) row of the flattened tree.
struct TreeTableRow {
    std::string schema;
    std::string table;
    friend bool operator==(const TreeTableRow&, const TreeTableRow&) = default;
};
/// A column row of an expanded table: "name", then "  PK" or " ·" (not null), two spaces and the type.
struct TreeColumnRow {
    std::string schema;
    std::string table;
    std::string label;
    std::string_view glyph;
    friend bool operator==(const TreeColumnRow&, const TreeColumnRow&) = default;
};
/// One row of the flattened tree.
using TreeRow = std::variant<TreeSchemaRow, TreeTableRow, TreeColumnRow>;

/// A press on a schema row: expand or collapse it.
struct ToggleSchema {
    std::string schema;
    friend bool operator==(const ToggleSchema&, const ToggleSchema&) = default;
};
/// A press on a table row's expander strip: show or hide its columns.
struct ToggleTable {
    std::string schema;
    std::string table;
    friend bool operator==(const ToggleTable&, const ToggleTable&) = default;
};
/// A press elsewhere on a table row or on one of its column rows: select the table.
struct SelectTable {
    std::string schema;
    std::string table;
    friend bool operator==(const SelectTable&, const SelectTable&) = default;
};
/// What a press on the tree means.
using TreeHit = std::variant<ToggleSchema, ToggleTable, SelectTable>;

/// The column label of the tree: name, "  PK" or " ·", two spaces, declared type.
std::string tree_column_label(const ColumnInfo& column);

/// The schema tree's state. UI thread only.
struct SchemaTree {
    /// The flattened rows, rebuilt by every `prepare`.
    std::vector<TreeRow> rows;
    /// The table drawn as selected.
    std::optional<TableRef> selected_table;
    /// Schemas whose tables are listed (by name, whatever the connection).
    std::set<std::string> expanded_schemas{"main"};
    /// Tables whose columns are listed, as (schema, table).
    std::set<std::pair<std::string, std::string>> expanded_tables;
    /// The tree's area (`tree_rect`), written by the layout.
    vesk_ui::Rect rect;
    /// Last pointer position in the root widget's logical coordinates.
    vesk_ui::Point pointer;
    /// Index of the topmost drawn row.
    std::size_t first_row = 0;
    /// Height of every row.
    double row_height = 24;
    /// Height of the title band.
    double header_height = 26;

    friend bool operator==(const SchemaTree&, const SchemaTree&) = default;

    /// Number of whole rows that fit below the title band.
    std::size_t visible_row_count() const;
    /// Measures the row and title heights and rebuilds `rows` from `catalog` (the active connection's). The
    /// root widget calls it in its per-frame hook, before layout and drawing.
    void prepare(const vesk_ui::TextRenderer& text, const Catalog& catalog);
    /// Records the tree as last prepared; changes nothing.
    void paint(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
               const vesk_ui::Theme& theme, const Catalog& catalog) const;
    /// Prepares, then records the tree (for callers without a frame of their own).
    void draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
              const vesk_ui::Theme& theme, const Catalog& catalog);
    /// As above with the session's catalog.
    void draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
              const vesk_ui::Theme& theme, const SessionState& session);
    /// Rebuilds `rows` from `catalog` and the expansion sets (prepare does this itself).
    void flatten(const Catalog& catalog);

    /// What a press at (x, y) means, from the rows last prepared.
    std::optional<TreeHit> tree_hit(double x, double y) const;
    /// Expands a collapsed schema or collapses an expanded one.
    void toggle_schema(const std::string& name);
    /// Shows or hides a table's columns.
    void toggle_table(const std::string& schema, const std::string& table);
    /// Expands a schema; nothing changes when it already is.
    void expand_schema(const std::string& name);
    /// Replaces the selected table.
    void set_selected_table(std::string schema, std::string table);
    /// Scrolls by `delta` rows, clamped so the last rows fill the tree.
    void scroll_tree(std::int64_t delta);
};

/// The effect of a tree press or table selection on the root widget.
struct TreeHitEffect {
    /// A table was selected and the window is narrower than 820: the root widget sets the sidebar closed.
    bool close_sidebar = false;
};

/// Carries out a hit: toggles, or selects the table in the session (which requests its first page for the
/// data tab) and in the tree. `window_width` is the root rectangle's width. The root widget then reruns its
/// layout and treats the press as handled.
TreeHitEffect apply_tree_hit(SchemaTree& tree, SessionState& session, const TreeHit& hit,
                             double window_width);

}  // namespace db_client
