// The workspace described to assistive technology and automation, and the semantic actions addressed to it.

#include "app/db_client_app.h"
#include "app/failure_title.h"
#include "app/shortcut_list.h"
#include "app/workspace_text.h"

namespace db_client {

namespace {

using vesk_ui::AccessNode;
using vesk_ui::Role;
using vesk_ui::SemanticActionKind;

// Builds a node with only its role and optional label set; every other field keeps the default
// that AccessNode gives it.
AccessNode node(Role role, std::optional<std::string> label = std::nullopt) {
    AccessNode n;
    n.role = role;
    n.label = std::move(label);
    return n;
}

// Adds the id that perform_semantic_action matches against and makes the node focusable. Any id
// built here must agree with the strings and prefixes parsed there, or the node is shown but
// cannot be acted on.
AccessNode action_node(Role role, std::string label, std::string action_id) {
    AccessNode n = node(role, std::move(label));
    n.action_id = std::move(action_id);
    n.focusable = true;
    return n;
}

// Each prefix is followed by an argument that perform_semantic_action recovers by stripping the
// same prefix: a connection's id string, a schema name, a schema and table name joined by a NUL
// byte, or a snippet's decimal index.
constexpr std::string_view kRemovePrefix = "db.connection.remove:";
constexpr std::string_view kConnectPrefix = "db.connection:";
constexpr std::string_view kSchemaPrefix = "db.schema:";
constexpr std::string_view kTablePrefix = "db.table:";
constexpr std::string_view kSnippetPrefix = "db.snippet:";

// Membership test over a short literal list of kinds. For example, is(Focus, {Activate, Focus}) is
// true, and is(Toggle, {Activate, Focus}) is false.
bool is(SemanticActionKind kind, std::initializer_list<SemanticActionKind> allowed) {
    return std::find(allowed.begin(), allowed.end(), kind) != allowed.end();
}

}  // namespace

// Builds the tree from the top layer down. Every modal case except OverlaySidebar returns that
// layer's tree alone. OverlaySidebar and None fall through to the application root.
std::optional<AccessNode> DbClientApp::accessibility() {
    // A modal layer's nodes stand in for the workspace: what it covers cannot be reached.
    switch (top_modal()) {
        case ModalLayer::SaveDialog:
            return export_flow.save_dialog()->accessibility();
        case ModalLayer::WorkspacePassword:
            return password_prompt.accessibility();
        case ModalLayer::Dialog:
            return connection_dialog.accessibility();
        // Each shortcut becomes a Label whose label is the key combination and whose description
        // is the action it performs. None of these rows has an action id, so the list can be read
        // but not acted on.
        case ModalLayer::Shortcuts: {
            AccessNode list = node(Role::Dialog, "Keyboard shortcuts");
            list.id = "db.shortcuts";
            list.modal = true;
            list.bounds = shortcut_list_rect(root_rect);
            std::vector<AccessNode> rows;
            for (const ShortcutEntry& entry : shortcut_entries()) {
                AccessNode row = node(Role::Label, std::string(entry.keys));
                row.description = std::string(entry.action);
                rows.push_back(std::move(row));
            }
            return std::move(list).with_children(std::move(rows));
        }
        // The panel's title comes from failure_title over the sessions. Focus is placed on the
        // message field so that a screen reader starts at the failure text.
        case ModalLayer::ErrorPanel: {
            AccessNode panel = node(Role::Dialog, std::string(failure_title(sessions)));
            panel.id = "db.error";
            panel.modal = true;
            panel.bounds = error_panel_rects().panel;
            AccessNode message = node(Role::MultilineTextField, "Failure message");
            message.id = "db.error.message";
            message.value = error_panel_text.text();
            message.focused = true;
            return std::move(panel).with_children({std::move(message)});
        }
        case ModalLayer::Card:
            return card_node();
        case ModalLayer::SnippetsMenu:
            return snippets_node();
        case ModalLayer::Palette:
            return palette.access_node(root_rect);
        case ModalLayer::OverlaySidebar:
        case ModalLayer::None:
            break;
    }
    // Without a modal layer and without any connection there is no tree at all, not even an empty
    // root.
    if (sessions.connections.empty()) return std::nullopt;
    AccessNode root = node(Role::Application, "Database Client");
    root.description = "Collaborative database connections and SQL workspace";
    root.bounds = root_rect;
    std::vector<AccessNode> kids{navigator_node()};
    // Under OverlaySidebar the workspace lies behind the scrim, so only the navigator and the
    // toggle are described. These match the ids that perform_semantic_action lets through for that
    // layer.
    if (top_modal() == ModalLayer::None) kids.push_back(workspace_node());
    if (toggle_visible()) {
        AccessNode toggle = action_node(Role::ToggleButton, "Toggle database navigator", "db.sidebar.toggle");
        // Checked follows sidebar_effectively_open(), so it reports whether the navigator is
        // actually shown, not only the stored choice.
        toggle.checked = sidebar_effectively_open();
        kids.push_back(std::move(toggle));
    }
    return std::move(root).with_children(std::move(kids));
}

// Describes the navigator in a fixed order: the connection list, the New connection button, the
// tree filter, the schema rows in view, and two further sidebar sections.
AccessNode DbClientApp::navigator_node() const {
    const auto& connections = sessions.connections;
    std::vector<AccessNode> groups;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const ConnectionRecord& record = connections[i];
        AccessNode group = node(Role::ListItem);
        group.id = record.id.to_string();
        // Positions are 1-based. The third of five connections gets position 3 and set size 5.
        group.position_in_set = static_cast<std::uint32_t>(i + 1);
        group.set_size = static_cast<std::uint32_t>(connections.size());
        AccessNode connect =
            action_node(Role::Button, record.name, std::string(kConnectPrefix) + record.id.to_string());
        connect.description = connection_summary(record);
        // Layout rows can be fewer than the connections, for example before the next layout pass.
        // A row without a layout entry keeps default bounds on both of its buttons.
        const bool laid_out = i < sidebar_items.rows.size();
        if (laid_out) connect.bounds = sidebar_items.rows[i].row;
        // Only the active connection reports selection and busy state. It is selected only while
        // connected, so an active but disconnected connection reads as unselected.
        if (i == sessions.active) {
            connect.selected = sessions.connected;
            connect.busy = sessions.running_query.has_value();
        }
        std::vector<AccessNode> buttons{std::move(connect)};
        if (offers_remove(record)) {
            // A sample record outside sample mode is offered as "Hide"; any other record is
            // offered as "Remove". Both use the same remove id prefix.
            const bool hides = record.is_sample && !sample_mode;
            AccessNode remove = action_node(Role::Button, (hides ? "Hide " : "Remove ") + record.name,
                                            std::string(kRemovePrefix) + record.id.to_string());
            // Shown while the row is hovered, at the row's right end.
            if (laid_out) remove.bounds = sidebar_items.rows[i].remove;
            buttons.push_back(std::move(remove));
        }
        groups.push_back(std::move(group).with_children(std::move(buttons)));
    }
    AccessNode list = node(Role::List, "Connections");
    list.id = "db.connections";

    AccessNode new_connection = action_node(Role::Button, "New connection", "db.new-connection");
    new_connection.description = "Shortcut: Control N";

    // The tree describes the rows in view, as it draws them: with thousands of tables a full description
    // would cost more than the frame. Rows scrolled away are reached by scrolling, as on screen.
    std::vector<AccessNode> schemas;
    // The window runs from first_row over visible_row_count() rows, clipped to the row count. For
    // example, first_row 40 with 25 visible rows and 50 rows gives rows 40 to 49. The loop is also
    // bounded by row_sources.
    const std::size_t end =
        std::min(schema_tree.rows.size(), schema_tree.first_row + schema_tree.visible_row_count());
    for (std::size_t r = schema_tree.first_row; r < end && r < schema_tree.row_sources.size(); ++r) {
        const TreeRowSource& source = schema_tree.row_sources[r];
        // Column rows are not described, and neither is a row whose schema index no longer fits
        // the catalog.
        if (source.column != TreeRowSource::kNoIndex || source.schema >= sessions.catalog.size()) continue;
        const SchemaInfo& schema = sessions.catalog[source.schema];
        // A schema item is started whenever the schema name changes from the last item. This means
        // a window that begins in the middle of a schema still gets a parent item for the tables
        // it shows.
        if (schemas.empty() || schemas.back().label != schema.name) {
            AccessNode item =
                action_node(Role::TreeItem, schema.name, std::string(kSchemaPrefix) + schema.name);
            item.expanded = schema_tree.lists_tables_of(schema.name);
            schemas.push_back(std::move(item));
        }
        // A row that names only a schema stops here, once its item exists. Table rows go on to be
        // attached under the last schema item.
        if (source.table >= schema.tables.size()) continue;
        const TableInfo& table = schema.tables[source.table];
        AccessNode t = action_node(Role::TreeItem, table.name,
                                   std::string(kTablePrefix) + schema.name + '\0' + table.name);
        t.description = table.is_view ? "View" : "Table";
        t.selected = sessions.selected_table == TableRef{schema.name, table.name};
        schemas.back().children.push_back(std::move(t));
    }
    AccessNode tree = node(Role::Tree, "Schema");
    tree.id = "db.schema-tree";
    tree.bounds = schema_tree.rect;
    // The count is listed_tables, which can cover more tables than the rows in view.
    tree.description = std::to_string(schema_tree.listed_tables) + " tables listed";
    auto sections = sidebar_section_nodes(*this);
    tree.focused = focused_region == FocusRegion::SchemaTree;

    AccessNode navigator = node(Role::Group, "Database navigator");
    navigator.id = "db.sidebar";
    // The order of children here is the order in which assistive technology reads and steps
    // through the navigator.
    return std::move(navigator).with_children(
        {std::move(list).with_children(std::move(groups)), std::move(new_connection), tree_filter_node(*this),
         std::move(tree).with_children(std::move(schemas)), std::move(sections[0]), std::move(sections[1])});
}

// Describes the tab strip, then a panel holding the query toolbar, the editor, the completion list
// and any results. This is followed by content that belongs to the current tab, the open menus and
// the status nodes.
AccessNode DbClientApp::workspace_node() {
    std::vector<AccessNode> tabs;
    for (WorkspaceTab tab : kWorkspaceTabs) {
        std::string label(tab_label(tab));
        // The id is "db.tab:" followed by the lowercased label; for example, the label "Query"
        // gives "db.tab:query". perform_semantic_action rebuilds the same string for each tab, so
        // both places must derive it in the same way.
        std::string id = "db.tab:" + label;
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
        AccessNode t = action_node(Role::Tab, label, std::move(id));
        t.selected = tab == current_tab;
        // Bounds come from the last matching entry in tab_hits. A tab with no entry keeps default
        // bounds.
        for (const auto& [hit_tab, rect] : tab_hits) {
            if (hit_tab == tab) t.bounds = rect;
        }
        tabs.push_back(std::move(t));
    }
    AccessNode tab_list = node(Role::TabList, "Workspace views");
    tab_list.id = "db.tabs";

    AccessNode run = action_node(Role::Button, "Run query", "db.query.run");
    run.description = "Shortcut: Control Enter";
    // Disabled while there is no connection or while a query is still running.
    run.disabled = !sessions.connected || sessions.running_query.has_value();
    run.bounds = run_button_rect;
    AccessNode snippets = action_node(Role::Button, "SQL snippets", "db.query.snippets");
    snippets.bounds = snippets_button_rect;
    AccessNode export_csv = action_node(Role::Button, "Export CSV", "db.query.export-csv");
    export_csv.description = "Shortcut: Control Shift E";
    export_csv.disabled = !export_available();
    export_csv.bounds = export_button_rect;
    AccessNode run_options = action_node(Role::Button, "Run options", "db.query.run-options");
    run_options.description = "Run, Run statement at caret, Run script; shortcut: Alt Enter";
    // Enabled whenever any connection exists, even one that is not connected.
    run_options.disabled = sessions.connections.empty();
    run_options.bounds = run_menu_button_rect;
    std::vector<AccessNode> tools{std::move(run), std::move(run_options), std::move(snippets),
                                  std::move(export_csv)};
    // The transaction status and its Commit and Roll back buttons exist only while
    // shows_transaction() holds. perform_semantic_action checks the same condition before it acts
    // on those ids.
    if (shows_transaction()) {
        AccessNode transaction = node(Role::Status, transaction_label(sessions.transaction));
        transaction.id = "db.transaction";
        if (sessions.transaction.failed) transaction.description = "The transaction failed; roll it back";
        transaction.bounds = transaction_rect;
        tools.push_back(std::move(transaction));
        AccessNode commit = action_node(Role::Button, "Commit", "db.transaction.commit");
        commit.bounds = commit_button_rect;
        tools.push_back(std::move(commit));
        AccessNode rollback = action_node(Role::Button, "Roll back", "db.transaction.rollback");
        rollback.bounds = rollback_button_rect;
        tools.push_back(std::move(rollback));
    }
    // A Cancel button is added only when the status strip supplies one.
    if (auto cancel = status_strip.cancel_node(sessions)) tools.push_back(std::move(*cancel));
    AccessNode toolbar = node(Role::Toolbar, "Query tools");
    toolbar.id = "db.query-toolbar";

    AccessNode editor = action_node(Role::MultilineTextField, "SQL query", "db.editor.sql");
    editor.value = editor_sql();
    editor.focused = query_editor.focus().value_or(false);
    editor.bounds = editor_rect;
    editor.modal = true;

    std::vector<AccessNode> panel{std::move(toolbar).with_children(std::move(tools)), std::move(editor)};
    if (completion.is_open()) panel.push_back(completion.access_node());
    // The results table and its value viewer appear only while a query result exists.
    // grid_access_node fills the table from query_grid and that result.
    if (sessions.query_result) {
        AccessNode results = node(Role::Table, "Query results");
        results.value = summary_text(*sessions.query_result);
        results.id = "db.query-results";
        panel.push_back(grid_access_node(std::move(results), query_grid, *sessions.query_result));
        if (auto viewer = value_viewer_node(GridSlot::Query)) panel.push_back(std::move(*viewer));
    }
    // Data and Structure content is added only while that tab is current. The query toolbar and
    // editor are added whatever tab is current.
    if (current_tab == WorkspaceTab::Data) {
        for (AccessNode& data_node : data_tab_nodes()) panel.push_back(std::move(data_node));
    }
    if (current_tab == WorkspaceTab::Structure) {
        if (auto structure = structure_tab.structure_node(sessions)) panel.push_back(std::move(*structure));
    }
    if (auto menu = grid_tools.grid_menu().accessibility()) panel.push_back(std::move(*menu));
    if (auto menu = run_menu.accessibility()) panel.push_back(std::move(*menu));
    panel.push_back(status_strip.status_node(sessions));
    if (auto sync = status_strip.workspace_sync_node()) panel.push_back(std::move(*sync));

    // The panel is labelled with the current tab's label.
    AccessNode tab_panel = node(Role::TabPanel, std::string(tab_label(current_tab)));
    tab_panel.id = "db.tab-panel";
    AccessNode workspace = node(Role::Group, "Database workspace");
    workspace.id = "db.workspace";
    return std::move(workspace).with_children({std::move(tab_list).with_children(std::move(tabs)),
                                               std::move(tab_panel).with_children(std::move(panel))});
}

// The lambda decides whether the action was used, so that a redraw is requested at a single point
// for every handled action. The top modal layer routes first. SaveDialog delegates everything,
// while the password prompt and connection dialog accept only their own id prefix. Shortcuts,
// ErrorPanel and Palette refuse all actions, and Card and SnippetsMenu take only Activate.
// OverlaySidebar filters ids and then falls through to the general handlers.
bool DbClientApp::perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction& action,
                                          vesk_ui::Context& cx) {
    const bool handled = [&]() -> bool {
        const SemanticActionKind kind = action.kind;
        switch (top_modal()) {
            case ModalLayer::SaveDialog:
                return export_flow.save_dialog()->perform_semantic_action(id, action, cx);
            case ModalLayer::WorkspacePassword:
                if (!id.starts_with(WorkspacePasswordPrompt::kLayerId)) return false;
                // Any action under the prompt's prefix counts as handled. What the prompt returns
                // is passed on to answer_workspace_password whatever it is.
                answer_workspace_password(password_prompt.perform_semantic_action(id, action), cx);
                return true;
            case ModalLayer::Dialog:
                if (!id.starts_with("db.modal.")) return false;
                // This is handled even when the dialog produces no record. A connection is added
                // only when the dialog returns one.
                if (auto record = connection_dialog.perform_semantic_action(id, action)) {
                    add_connection(std::move(*record), cx);
                }
                return true;
            case ModalLayer::Shortcuts:
            case ModalLayer::ErrorPanel:
            case ModalLayer::Palette:
                return false;
            case ModalLayer::Card:
                if (kind != SemanticActionKind::Activate) return false;
                if (id == "db.confirm.cancel") {
                    cancel_pending();
                    return true;
                }
                if (id == "db.confirm.run") {
                    confirm_pending();
                    return true;
                }
                return false;
            case ModalLayer::SnippetsMenu:
                if (kind != SemanticActionKind::Activate) return false;
                if (id.starts_with(kSnippetPrefix)) {
                    // The index is matched against the decimal form of each snippet position.
                    // "db.snippet:2" picks snippet 2, while "02" or an index past the end matches
                    // nothing. The menu closes before the snippet is inserted.
                    const std::string_view index = id.substr(kSnippetPrefix.size());
                    for (std::size_t i = 0; i < kSnippets.size(); ++i) {
                        if (index == std::to_string(i)) {
                            layers.close<layer::SnippetsMenu>();
                            insert_snippet(i, cx);
                            return true;
                        }
                    }
                }
                // Activating the snippets button while its menu is open closes the menu.
                if (id == "db.query.snippets") {
                    layers.close<layer::SnippetsMenu>();
                    return true;
                }
                return false;
            case ModalLayer::OverlaySidebar:
                // Only the navigator and its toggle are reachable over the scrim.
                if (!id.starts_with(kRemovePrefix) && !id.starts_with(kConnectPrefix) &&
                    !id.starts_with(kSchemaPrefix) && !id.starts_with(kTablePrefix) &&
                    id != "db.new-connection" && id != "db.sidebar.toggle" &&
                    !id.starts_with("db.saved-quer") && !id.starts_with("db.history") &&
                    id != kTreeFilterId) {
                    return false;
                }
                break;
            case ModalLayer::None:
                break;
        }
        // Only Activate is accepted, and the result is whatever open_workspace_password reports.
        if (id == "db.workspace-sync")
            return kind == SemanticActionKind::Activate && open_workspace_password(cx);
        // Sidebar actions and completion-list ids are tried before the connection, schema and
        // table prefixes.
        if (perform_sidebar_action(*this, id, action, cx)) return true;
        if (id.starts_with(kCompletionListId)) return perform_completion_action(id, kind);
        if (id.starts_with(kRemovePrefix)) {
            if (kind != SemanticActionKind::Activate) return false;
            // An id whose remainder is not a parsable Uuid, or that matches no connection, is
            // refused.
            const auto uuid = Uuid::parse(id.substr(kRemovePrefix.size()));
            if (!uuid) return false;
            for (std::size_t i = 0; i < sessions.connections.size(); ++i) {
                if (sessions.connections[i].id == *uuid) {
                    // A sample-mode window's own database has no remove button; the built-in entry's hides
                    // it.
                    const bool hideable = sessions.sample_entry && sessions.sample_entry->id == *uuid;
                    // A sample record is removable only when it is the built-in sample entry.
                    // Every other connection leaves its session with a Remove request for its
                    // index.
                    if (sessions.connections[i].is_sample && !hideable) return false;
                    leave_session(LeaveRequest{LeaveRequest::Kind::Remove, i}, cx);
                    return true;
                }
            }
            return false;
        }
        if (id.starts_with(kConnectPrefix)) {
            // Focus is accepted as well as Activate, so moving focus onto a connection's button
            // already switches to that connection.
            if (!is(kind, {SemanticActionKind::Activate, SemanticActionKind::Focus})) return false;
            const auto uuid = Uuid::parse(id.substr(kConnectPrefix.size()));
            if (!uuid) return false;
            for (std::size_t i = 0; i < sessions.connections.size(); ++i) {
                if (sessions.connections[i].id == *uuid) {
                    leave_session(LeaveRequest{LeaveRequest::Kind::Connect, i}, cx);
                    return true;
                }
            }
            return false;
        }
        if (id.starts_with(kSchemaPrefix)) {
            if (kind != SemanticActionKind::Activate) return false;
            // Only a schema that is present in the catalog is toggled; an unknown name is refused.
            const std::string name(id.substr(kSchemaPrefix.size()));
            const bool known = std::any_of(sessions.catalog.begin(), sessions.catalog.end(),
                                           [&](const SchemaInfo& schema) { return schema.name == name; });
            if (!known) return false;
            schema_tree.toggle_schema(name);
            return true;
        }
        if (id.starts_with(kTablePrefix)) {
            if (!is(kind, {SemanticActionKind::Activate, SemanticActionKind::Focus})) return false;
            const std::string_view argument = id.substr(kTablePrefix.size());
            // The argument is split at its first NUL byte. An id without a NUL, or naming a table
            // the catalog lacks, is refused.
            const std::size_t split = argument.find('\0');
            if (split == std::string_view::npos) return false;
            const std::string schema(argument.substr(0, split));
            const std::string table(argument.substr(split + 1));
            if (find_table(sessions.catalog, schema, table) == nullptr) return false;
            sessions.select_table(schema, table);
            schema_tree.set_selected_table(schema, table);
            // In a narrow layout, choosing a table closes the sidebar. The workspace is then laid
            // out again for the new selection.
            if (is_narrow()) sidebar_open = SidebarChoice::Closed;
            layout_workspace();
            return true;
        }
        if (id == "db.new-connection") {
            if (!is(kind, {SemanticActionKind::Activate, SemanticActionKind::Focus})) return false;
            open_connection_dialog();
            return true;
        }
        if (id == "db.sidebar.toggle") {
            if (!is(kind, {SemanticActionKind::Activate, SemanticActionKind::Toggle})) return false;
            toggle_sidebar();
            layout_workspace();
            return true;
        }
        if (id == "db.transaction.commit" || id == "db.transaction.rollback") {
            if (kind != SemanticActionKind::Activate || !shows_transaction()) return false;
            // The flag is true for commit and false for roll back.
            ask_end_transaction(id == "db.transaction.commit");
            return true;
        }
        if (id == "db.query.export-csv") {
            if (kind != SemanticActionKind::Activate || !export_available()) return false;
            request_export();
            return true;
        }
        if (id == "db.query.run" || id == "db.query.snippets" || id == "db.query.cancel") {
            if (kind != SemanticActionKind::Activate) return false;
            if (id == "db.query.run") run_editor_query();
            if (id == "db.query.snippets") layers.open(layer::SnippetsMenu{});
            // Cancel reports whether a running query was actually cancelled. Run and opening the
            // snippets menu always count as handled.
            if (id == "db.query.cancel") return cancel_running_query();
            return true;
        }
        if (id == "db.editor.sql") {
            // SetValue replaces the editor's whole text. Activate or Focus gives focus to the
            // editor and takes it from the divider.
            if (kind == SemanticActionKind::SetValue) {
                replace_editor_text(*this, cx, action.value);
                return true;
            }
            if (!is(kind, {SemanticActionKind::Activate, SemanticActionKind::Focus})) return false;
            query_editor.set_focus(true);
            divider.focused = false;
            return true;
        }
        if (perform_grid_action(id, action, cx)) return true;
        if (perform_data_action(id, action) || perform_run_menu_action(id, action)) return true;
        // Tab ids are rebuilt exactly as workspace_node builds them, and each is compared with the
        // incoming id.
        for (WorkspaceTab tab : kWorkspaceTabs) {
            std::string tab_id = "db.tab:" + std::string(tab_label(tab));
            std::transform(tab_id.begin(), tab_id.end(), tab_id.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (id == tab_id) {
                if (kind != SemanticActionKind::Activate) return false;
                switch_tab(tab);
                return true;
            }
        }
        return false;
    }();
    // Every handled action requests a redraw, whichever branch took it.
    if (handled) redraw_requested = true;
    return handled;
}

}  // namespace db_client
