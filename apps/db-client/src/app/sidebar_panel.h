#pragma once
// The sidebar below the connections: the schema tree's filter field, and the "Saved queries" (from the
// workspace document, shared with collaborators) and "History" (this process's runs on the selected
// connection) sections with their run buttons, the saved query menu and its in-place rename field.
//
// The root widget calls these from its usual steps: the per-frame hook (`prepare_sidebar_panel`), the
// sidebar layout, the sidebar drawing, the event routing, the F6 regions and the accessibility tree.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/workspace_hits.h"
#include "document/doc.h"
#include "vesk_ui/access.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/text_input.h"
#include "views/sidebar_sections.h"

namespace db_client {

class DbClientApp;
enum class FocusRegion;

/// The accessibility id of the tree's filter field.
inline constexpr std::string_view kTreeFilterId = "db.tree.filter";
/// The accessibility id of the saved query rename field.
inline constexpr std::string_view kSavedQueryRenameId = "db.saved-query.rename";

/// The panel's state. UI thread only.
struct SidebarPanel {
    /// The filter over the schema tree's table and view names.
    vesk_ui::TextInput filter = vesk_ui::TextInput::local()
                                    .with_id(std::string(kTreeFilterId))
                                    .with_label("Filter tables")
                                    .with_text_size(12);
    /// The sections' collapsed state and scroll position, kept for the session.
    std::array<SidebarSectionState, 2> sections{};
    /// Where the filter, the tree and the sections were placed by the last layout.
    SidebarPanelRects rects;
    /// The saved queries as the document held them at the start of the frame.
    std::vector<doc::SavedQuery> saved_queries;
    /// The selected connection's history entries (indexes into the session's history), newest first.
    std::vector<std::size_t> history;
    /// The row the arrow keys point at in each section.
    std::array<std::size_t, 2> cursors{};
    /// The saved query whose menu is open.
    std::optional<std::size_t> menu_for;
    /// The saved query being renamed in place, and the field that edits its name.
    std::optional<doc::SavedQuery> renaming;
    vesk_ui::TextInput rename = vesk_ui::TextInput::local()
                                    .with_id(std::string(kSavedQueryRenameId))
                                    .with_label("Saved query name")
                                    .with_text_size(12.5);
};

/// Per frame: reads the saved queries from the document and the selected connection's history, and keeps
/// the fields' keyboard focus with the F6 region.
void prepare_sidebar_panel(DbClientApp& app, vesk_ui::Context& cx);
/// Places the filter, the tree and the sections in the sidebar below `top`.
void layout_sidebar_panel(DbClientApp& app, double top);
/// Draws the filter field and the sections, and records their hit rectangles when `clickable`.
void draw_sidebar_panel(DbClientApp& app, vesk_ui::DrawContext& dc, bool clickable);
/// Draws the saved query menu over everything else in the workspace, when open.
void draw_sidebar_menu(DbClientApp& app, vesk_ui::DrawContext& dc);
/// The panel's share of the event routing: presses and wheel steps on its parts, right presses that open a
/// saved query's menu, a press outside the open menu (which closes it), and keys and typed text for the
/// filter or rename field that has the keyboard; true when the event was used up.
bool route_sidebar_event(DbClientApp& app, const vesk_ui::Event& event, vesk_ui::EventContext& cx);
/// Arrow keys and Enter in a section region; true when taken.
bool handle_sidebar_region_key(DbClientApp& app, FocusRegion region, const vesk_ui::KeyEvent& key,
                               vesk_ui::Context& cx);
/// The focus ring of the panel's regions.
std::optional<vesk_ui::Rect> sidebar_focus_ring(const DbClientApp& app, FocusRegion region);
/// The text kind and caret of the field that has the keyboard, when one has it.
std::optional<vesk_ui::TextInputKind> sidebar_text_input_kind(const DbClientApp& app);
std::optional<vesk_ui::Rect> sidebar_ime_cursor_rect(const DbClientApp& app);
/// The filter field's node, and the two sections' nodes.
vesk_ui::AccessNode tree_filter_node(const DbClientApp& app);
std::array<vesk_ui::AccessNode, 2> sidebar_section_nodes(const DbClientApp& app);
/// Semantic actions on the panel's nodes; true when the id was one of them.
bool perform_sidebar_action(DbClientApp& app, std::string_view id, const vesk_ui::SemanticAction& action,
                            vesk_ui::Context& cx);

}  // namespace db_client
