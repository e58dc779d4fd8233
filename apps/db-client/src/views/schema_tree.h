#pragma once
// The schema tree of the navigator sidebar: the active catalog flattened into indented rows (schemas, their
// tables and views, the columns of expanded tables), drawn into the frame's scene under the title "SCHEMA",
// with the hit zones the root widget's press handling uses.
//
// The rows are flattened again only when what they are made of changes (the catalog's lists, the expansion
// sets, the filter), and drawing, hits and scrolling touch only the rows in view, so a catalog of
// thousands of tables costs no more per frame than a small one.
//
// The root widget calls:
//   prepare(...)                             in the per-frame hook (metrics, rows when their inputs changed)
//   set_filter(text)                         when the sidebar's filter field changes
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

/// Where a flattened row comes from: indexes into the catalog it was flattened from (`kNoIndex` for the
/// levels a row does not have), so drawing finds its table without searching the catalog.
struct TreeRowSource {
    static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
    std::size_t schema = 0;
    std::size_t table = kNoIndex;
    std::size_t column = kNoIndex;
    friend bool operator==(const TreeRowSource&, const TreeRowSource&) = default;
};

/// True when `name` contains `filter`, ignoring the case of ASCII letters; an empty filter matches all.
bool tree_filter_matches(std::string_view name, std::string_view filter);

/// The column label of the tree: name, "  PK" or " ·", two spaces, declared type.
std::string tree_column_label(const ColumnInfo& column);

/// The schema tree's state. UI thread only.
struct SchemaTree {
    /// The flattened rows, rebuilt by `prepare` when their inputs changed.
    std::vector<TreeRow> rows;
    /// For each row, where it comes from in the catalog.
    std::vector<TreeRowSource> row_sources;
    /// The name filter: only tables and views whose name contains it (ignoring case) are listed, with the
    /// schemas that hold them, shown expanded. Empty lists everything.
    std::string filter;
    /// The inputs `rows` were last flattened from, as a hash; 0 before the first flattening.
    std::uint64_t flattened_inputs = 0;
    /// The number of table and view rows among `rows`, counted while flattening.
    std::size_t listed_tables = 0;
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
    /// Measures the row and title heights and rebuilds `rows` from `catalog` (the active connection's) when
    /// its lists, the expansion sets or the filter changed. A catalog is noticed by the identity and length
    /// of its lists: the session replaces a catalog whole, so an edit in place that keeps every list is
    /// not seen here (`draw` and `flatten` always rebuild). The root widget calls it in its per-frame hook,
    /// before layout and drawing.
    void prepare(const vesk_ui::TextRenderer& text, const Catalog& catalog);
    /// Records the tree as last prepared; changes nothing.
    void paint(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
               const vesk_ui::Theme& theme, const Catalog& catalog) const;
    /// Prepares, always flattening again, then records the tree (for callers without a frame of their own).
    void draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
              const vesk_ui::Theme& theme, const Catalog& catalog);
    /// As above with the session's catalog.
    void draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
              const vesk_ui::Theme& theme, const SessionState& session);
    /// Rebuilds `rows` from `catalog`, the expansion sets and the filter (prepare does this itself when
    /// one of them changed).
    void flatten(const Catalog& catalog);
    /// Replaces the name filter; a change scrolls back to the top.
    void set_filter(std::string_view text);
    /// Whether schema `name`'s tables are listed: expanded, or holding matches of the filter.
    bool lists_tables_of(const std::string& name) const;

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
