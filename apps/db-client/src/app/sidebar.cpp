// The sidebar below the connections: the tree filter, "Saved queries" and "History" (see sidebar_panel.h).

#include <algorithm>
#include <charconv>

#include "app/db_client_app.h"
#include "app/document_actions.h"
#include "app/sidebar_panel.h"
#include "app/workspace_text.h"
#include "db/destructive.h"
#include "document/actions.h"
#include "vesk_ui/painter.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"
#include "views/scroll.h"

namespace db_client {

namespace {

using vesk_ui::AccessNode;
using vesk_ui::NamedKey;
using vesk_ui::Rect;
using vesk_ui::Role;
using vesk_ui::SemanticActionKind;
using Part = hit::SidebarPart;

// Section indices into the panel's per-section arrays (`sections`, `rects.sections`, `cursors`),
// taken from the enum so the arrays and the enum stay in step.
constexpr std::size_t kSaved = static_cast<std::size_t>(SidebarSectionKind::SavedQueries);
constexpr std::size_t kHistory = static_cast<std::size_t>(SidebarSectionKind::History);
// Prefixes of the accessibility action ids for rows; `indexed_id` parses them back. Because of the
// trailing dot, "db.saved-queries.toggle" does not match the saved-query prefix.
constexpr std::string_view kSavedPrefix = "db.saved-query.";
constexpr std::string_view kHistoryPrefix = "db.history.";
// Name used when a save request through accessibility comes with an empty value.
constexpr std::string_view kDefaultSavedQueryName = "Saved query";

// The four-iterator `std::equal` also requires equal lengths. Only id, name and SQL are compared,
// so the caller redraws only when one of these changes.
bool same_queries(const std::vector<doc::SavedQuery>& a, const std::vector<doc::SavedQuery>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.name == y.name && x.sql == y.sql;
    });
}

// History entry `index` of the panel's list, when the session still has it.
const HistoryEntry* history_entry(const DbClientApp& app, std::size_t index) {
    // `panel.history` holds indices into the session's history. Both bounds are checked because
    // the session list is read again here, after the panel list was built.
    const SidebarPanel& panel = app.sidebar_panel;
    if (index >= panel.history.size() || panel.history[index] >= app.sessions.history.size()) return nullptr;
    return &app.sessions.history[panel.history[index]];
}

// Any section other than saved queries is counted as history.
std::size_t row_count(const SidebarPanel& panel, std::size_t section) {
    return section == kSaved ? panel.saved_queries.size() : panel.history.size();
}

// The field inside the filter's rounded box.
Rect filter_text_rect(const Rect& box) {
    // Insets the text 8 px from each side of the box and 2 px from its top and bottom.
    return {box.x0 + 8, box.y0 + 2, box.x1 - 8, box.y1 - 2};
}

// Where the rename field goes over a saved query row: the title's line, left of the buttons.
Rect rename_rect(const SidebarRowRects& row) {
    // The field is 17 px tall from just below the row top and ends 4 px left of the row's menu
    // button.
    return {row.row.x0 + 6, row.row.y0 + 2, row.menu.x0 - 4, row.row.y0 + 19};
}

// Rows are laid out only for the visible window of a section. The match is on the row's index in
// the full list, so scrolled-out or collapsed rows give null.
const SidebarRowRects* shown_row(const SidebarPanel& panel, std::size_t section, std::size_t index) {
    for (const SidebarRowRects& row : panel.rects.sections[section].rows) {
        if (row.index == index) return &row;
    }
    return nullptr;
}

// Puts `sql` into the editor as a local edit (one undo brings the previous text back) and shows it.
void load_into_editor(DbClientApp& app, vesk_ui::Context& cx, const std::string& sql) {
    // Without a connection there is no editor to load into, so the call does nothing.
    if (app.sessions.connections.empty()) return;
    // The tab is switched before binding and setting the text, so the text lands in the query
    // editor that is then shown.
    if (app.current_tab != WorkspaceTab::Query) app.switch_tab(WorkspaceTab::Query);
    bind_editor_to_document(app, cx);
    app.query_editor.editor.set_text(sql);
    app.redraw_requested = true;
}

void load_saved_query(DbClientApp& app, vesk_ui::Context& cx, std::size_t index) {
    // Stale indices, for example from a list that has just shrunk, are ignored.
    if (index >= app.sidebar_panel.saved_queries.size()) return;
    load_into_editor(app, cx, app.sidebar_panel.saved_queries[index].sql);
}

// Loads the saved query and runs it as the Run button would: destructive SQL waits on the card.
void run_saved_query(DbClientApp& app, vesk_ui::Context& cx, std::size_t index) {
    if (index >= app.sidebar_panel.saved_queries.size()) return;
    load_saved_query(app, cx, index);
    // Runs whatever the editor now holds, which is the SQL just loaded.
    app.run_editor_query();
}

void load_history(DbClientApp& app, vesk_ui::Context& cx, std::size_t index) {
    if (const HistoryEntry* entry = history_entry(app, index)) load_into_editor(app, cx, entry->sql);
}

// Runs a history entry again through the RunHistory operation; destructive SQL waits on the card first.
void run_history(DbClientApp& app, std::size_t index) {
    // A missing entry, because the session history changed, is silently ignored.
    const HistoryEntry* found = history_entry(app, index);
    if (found == nullptr) return;
    // Copies the entry so the SQL and ids used below do not depend on the session's vector staying
    // unchanged.
    const HistoryEntry entry = *found;
    // Destructive SQL is parked for confirmation instead of running, and the call returns before
    // anything starts.
    if (is_destructive(entry.sql, app.sessions.classify_context())) {
        app.park(choice::Statement{entry.sql, 0});
        return;
    }
    // The editor may hold other text: a failure is not marked in it.
    app.active_run.start_detached();
    // A returned value is a refusal reason, which is shown as the session's error status.
    if (auto refusal = app.execute_operation(
            db_operation::RunHistory{entry.connection_id.to_string(), entry.result_generation})) {
        app.sessions.status = SessionStatus::error(*refusal);
    }
    app.redraw_requested = true;
}

void remove_saved_query(DbClientApp& app, vesk_ui::Context& cx, std::size_t index) {
    SidebarPanel& panel = app.sidebar_panel;
    // The menu is closed even when the index turns out to be stale.
    panel.menu_for.reset();
    if (index >= panel.saved_queries.size()) return;
    dispatch_db_action(app, cx, remove_query_action(panel.saved_queries[index].id));
    app.redraw_requested = true;
}

// Keeps a copy of the query being renamed, so later layout and commits find it by id even if the
// list reorders.
void start_rename(DbClientApp& app, std::size_t index) {
    SidebarPanel& panel = app.sidebar_panel;
    panel.menu_for.reset();
    if (index >= panel.saved_queries.size()) return;
    panel.renaming = panel.saved_queries[index];
    panel.rename.set_text(panel.renaming->name);
    // Selecting the whole name makes the first typed character replace it.
    panel.rename.set_selection(vesk_ui::edit::Selection{0, panel.renaming->name.size()});
    panel.rename.set_focus(true);
    // Takes the keyboard away from the editor and the focused region so keys reach the rename
    // field through `route_field_event`.
    app.query_editor.set_focus(false);
    app.focused_region.reset();
    // Relayout so `layout_sidebar_panel` gives the rename field its rect over the row.
    app.layout_workspace();
    app.redraw_requested = true;
}

// Saves the typed name (a SaveQuery with the same id and SQL renames it); an empty name changes nothing.
void finish_rename(DbClientApp& app, vesk_ui::Context& cx, bool keep) {
    SidebarPanel& panel = app.sidebar_panel;
    if (!panel.renaming) return;
    // Clearing `renaming` first makes any nested or repeated call return early at the check above.
    const doc::SavedQuery query = *std::exchange(panel.renaming, std::nullopt);
    panel.rename.set_focus(false);
    app.redraw_requested = true;
    const std::string name = one_line(panel.rename.text());
    // With keep false (Esc) or an empty or unchanged name, the rename ends with nothing
    // dispatched.
    if (!keep || name.empty() || name == query.name) return;
    dispatch_db_action(app, cx, db_action::SaveQuery{query.id.to_string(), name, query.sql});
}

// Flips the collapsed state and relays out, since collapsing changes how much space the other
// section gets.
void toggle_section(DbClientApp& app, std::size_t section) {
    SidebarSectionState& state = app.sidebar_panel.sections[section];
    state.collapsed = !state.collapsed;
    app.layout_workspace();
    app.redraw_requested = true;
}

// "db.saved-query.3.run" -> (3, "run"); "db.history.0" -> (0, "").
std::optional<std::pair<std::size_t, std::string_view>> indexed_id(std::string_view id,
                                                                   std::string_view prefix) {
    // Anything after the digits other than a dot-prefixed verb is rejected. For example
    // "db.saved-query.3x" gives nullopt, and "db.saved-query." gives nullopt because no digits
    // were parsed.
    if (!id.starts_with(prefix)) return std::nullopt;
    std::string_view rest = id.substr(prefix.size());
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (rest.empty()) return std::pair{index, std::string_view()};
    if (rest.front() != '.') return std::nullopt;
    return std::pair{index, rest.substr(1)};
}

bool is_pressed(const vesk_ui::KeyEvent& key) {
    return key.state == vesk_ui::KeyState::Pressed;
}

// Keys the workspace keeps while a sidebar field has the keyboard: F-keys and Ctrl+Enter.
bool workspace_key(const vesk_ui::KeyEvent& key) {
    // These return false so they fall through to the workspace even while the filter or rename
    // field is typing.
    return key.key.is_named(NamedKey::F1) || key.key.is_named(NamedKey::F6) ||
           (key.mods.primary() && key.key.is_named(NamedKey::Enter));
}

// The rename field takes priority over the tree filter when both could apply. Returns false for
// events it leaves to others, such as key releases and pointer events.
bool route_field_event(DbClientApp& app, const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    SidebarPanel& panel = app.sidebar_panel;
    const bool renaming = panel.renaming.has_value();
    const bool filtering = app.focused_region == FocusRegion::TreeFilter;
    if (!renaming && !filtering) return false;
    vesk_ui::TextInput& field = renaming ? panel.rename : panel.filter;
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event)) {
        if (!is_pressed(*key)) return false;
        if (workspace_key(*key)) return false;
        // Escape backs out one step at a time: it cancels a rename, else clears a non-empty
        // filter, else moves focus to the schema tree.
        if (key->key.is_named(NamedKey::Escape) && key->mods.none()) {
            if (renaming) {
                finish_rename(app, cx, false);
            } else if (!panel.filter.text().empty()) {
                panel.filter.set_text("");
            } else {
                app.set_focus_region(FocusRegion::SchemaTree);
            }
        } else if (key->key.is_named(NamedKey::Enter) && key->mods.none()) {
            if (renaming) {
                finish_rename(app, cx, true);
            } else {
                app.set_focus_region(FocusRegion::SchemaTree);
            }
        } else {
            // Focus is set again before each event so the field takes the keystroke even if its
            // focus was cleared earlier.
            field.set_focus(true);
            field.handle_event(event, cx);
        }
    } else if (std::holds_alternative<vesk_ui::TextInputEvent>(event) ||
               std::holds_alternative<vesk_ui::ImeCompositionEvent>(event)) {
        field.set_focus(true);
        field.handle_event(event, cx);
    } else {
        return false;
    }
    // Runs after every handled event, so the schema tree always shows the filter's current text.
    app.schema_tree.set_filter(panel.filter.text());
    app.redraw_requested = true;
    cx.handled = true;
    return true;
}

void press_part(DbClientApp& app, const Part& part, const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    SidebarPanel& panel = app.sidebar_panel;
    // Any press on a sidebar part takes focus from the editor and the divider and closes the
    // snippets menu.
    app.query_editor.set_focus(false);
    app.divider.focused = false;
    app.layers.close<layer::SnippetsMenu>();
    // Pressing anywhere but the rename field commits the typed name before the pressed part acts.
    if (part.kind != Part::Kind::RenameField) finish_rename(app, cx, true);
    switch (part.kind) {
        case Part::Kind::Filter:
            app.set_focus_region(FocusRegion::TreeFilter);
            panel.filter.set_focus(true);
            panel.filter.handle_event(event, cx);
            break;
        case Part::Kind::RenameField:
            panel.rename.handle_event(event, cx);
            break;
        case Part::Kind::SectionHeader:
            app.focused_region.reset();
            toggle_section(app, part.section);
            break;
        case Part::Kind::Row:
            app.focused_region.reset();
            // The clicked row also becomes the keyboard cursor for that section.
            panel.cursors[part.section] = part.index;
            if (part.section == kSaved) {
                load_saved_query(app, cx, part.index);
            } else {
                load_history(app, cx, part.index);
            }
            break;
        case Part::Kind::RunButton:
            app.focused_region.reset();
            if (part.section == kSaved) {
                run_saved_query(app, cx, part.index);
            } else {
                run_history(app, part.index);
            }
            break;
        case Part::Kind::MenuButton:
            // Pressing the same menu button again closes the menu; pressing another row's button
            // moves the menu there.
            panel.menu_for = panel.menu_for == part.index ? std::nullopt : std::optional(part.index);
            break;
        case Part::Kind::MenuItem:
            if (panel.menu_for) {
                const std::size_t index = *panel.menu_for;
                // Item 0 is rename and any other item is remove, in the same order as `kVerbs` in
                // the accessibility nodes.
                if (part.index == 0) {
                    start_rename(app, index);
                } else {
                    remove_saved_query(app, cx, index);
                }
            }
            // `start_rename` and `remove_saved_query` reset the menu as well; this also covers a
            // press with no menu open.
            panel.menu_for.reset();
            break;
    }
    app.redraw_requested = true;
    cx.handled = true;
}

}  // namespace

// ---- Per frame and layout
// -----------------------------------------------------------------------------------

void prepare_sidebar_panel(DbClientApp& app, vesk_ui::Context& cx) {
    // Runs every frame: syncs the saved queries from the shared document and rebuilds the history
    // list, then drops menu and rename states that no longer match the lists.
    SidebarPanel& panel = app.sidebar_panel;
    std::vector<doc::SavedQuery> saved;
    // Without a workspace document, `saved` stays empty and the panel's list is cleared.
    if (const crdt::Document* document = workspace_crdt(cx)) saved = doc::read_saved_queries(*document);
    if (!same_queries(saved, panel.saved_queries)) {
        panel.saved_queries = std::move(saved);
        app.redraw_requested = true;
    }
    std::vector<std::size_t> history;
    if (const ConnectionRecord* record = app.sessions.active_record()) {
        const auto& entries = app.sessions.history;
        // Walks backwards so the newest runs come first. For example, if entries 1, 3 and 4 belong
        // to the active connection, the history becomes {4, 3, 1}.
        for (std::size_t i = entries.size(); i-- > 0;) {
            if (entries[i].connection_id == record->id) history.push_back(i);
        }
    }
    panel.history = std::move(history);
    // An open menu on a row that no longer exists is closed.
    if (panel.menu_for && *panel.menu_for >= panel.saved_queries.size()) panel.menu_for.reset();
    // A query removed meanwhile (here or by a collaborator) ends its rename.
    if (panel.renaming &&
        std::none_of(panel.saved_queries.begin(), panel.saved_queries.end(),
                     [&](const doc::SavedQuery& q) { return q.id == panel.renaming->id; })) {
        panel.renaming.reset();
    }
    // Field focus follows the state: the rename field while renaming, otherwise the filter only
    // when its region is focused.
    panel.rename.set_focus(panel.renaming.has_value());
    panel.filter.set_focus(!panel.renaming && app.focused_region == FocusRegion::TreeFilter);
    app.schema_tree.set_filter(panel.filter.text());
}

void layout_sidebar_panel(DbClientApp& app, double top) {
    SidebarPanel& panel = app.sidebar_panel;
    const Rect& s = app.sidebar_rect;
    // The top is clamped to the sidebar's bottom so the panel rect is never inverted when `top`
    // passes it.
    panel.rects = sidebar_panel_rects({s.x0, std::min(top, s.y1), s.x1, s.y1}, panel.sections,
                                      {row_count(panel, kSaved), row_count(panel, kHistory)});
    app.schema_tree.rect = panel.rects.tree;
    panel.filter.apply_layout_external(filter_text_rect(panel.rects.filter));
    if (panel.renaming) {
        const auto at = std::find_if(panel.saved_queries.begin(), panel.saved_queries.end(),
                                     [&](const doc::SavedQuery& q) { return q.id == panel.renaming->id; });
        // If the renamed query is missing, `at` is the end iterator and the index equals the size.
        // `shown_row` then finds nothing and the field gets an empty rect.
        const auto index = static_cast<std::size_t>(at - panel.saved_queries.begin());
        if (const SidebarRowRects* row = shown_row(panel, kSaved, index)) {
            panel.rename.apply_layout_external(rename_rect(*row));
        } else {
            // An empty rect hides the field while its row is scrolled out of view, and the draw
            // code skips it.
            panel.rename.apply_layout_external({});
        }
    }
}

// ---- Drawing
// ------------------------------------------------------------------------------------------------

void draw_sidebar_panel(DbClientApp& app, vesk_ui::DrawContext& dc, bool clickable) {
    SidebarPanel& panel = app.sidebar_panel;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const Rect& box = panel.rects.filter;
    // The filter is drawn and hit-tested only when at least 8 px tall, so a squeezed panel drops
    // it.
    if (box.height() >= 8) {
        const bool focused = app.focused_region == FocusRegion::TreeFilter;
        p.fill_rounded_rect(box, corner_radius(box, 6), colors.field);
        if (focused) p.stroke_rounded_rect(box, corner_radius(box, 6), colors.focus_ring, 1.5);
        // The placeholder appears only when there is neither text nor an IME composition in
        // progress, and it is centred vertically by its measured height.
        if (panel.filter.text().empty() && panel.filter.composition().empty()) {
            const double h = dc.text.measure("Filter tables", 12).height;
            p.text("Filter tables", {box.x0 + 10, box.y0 + (box.height() - h) / 2}, 12, colors.text_muted);
        }
        panel.filter.draw(dc, vesk_ui::PresenceCtx::empty());
        // Hit regions are registered only when the sidebar is clickable; otherwise it is drawn
        // inert.
        if (clickable) app.hits.add(box, Part{Part::Kind::Filter});
    }

    const std::vector<SidebarSectionRow> saved_rows = [&] {
        std::vector<SidebarSectionRow> rows;
        for (const doc::SavedQuery& query : panel.saved_queries)
            rows.push_back({query.name, one_line(query.sql)});
        return rows;
    }();
    std::vector<SidebarSectionRow> history_rows;
    for (std::size_t i = 0; i < panel.history.size(); ++i) {
        // History entries the session no longer has are left out of the drawn rows.
        if (const HistoryEntry* entry = history_entry(app, i))
            history_rows.push_back({one_line(entry->sql), entry->summary});
    }
    const std::array<const std::vector<SidebarSectionRow>*, 2> rows{&saved_rows, &history_rows};
    constexpr std::array<std::string_view, 2> kEmpty = {"No saved queries", "No runs yet"};
    for (std::size_t s = 0; s < 2; ++s) {
        const SidebarSectionRects& rects = panel.rects.sections[s];
        draw_sidebar_section(dc.scene, dc.transform, dc.text, dc.theme, static_cast<SidebarSectionKind>(s),
                             panel.sections[s], rects, *rows[s], app.pointer, kEmpty[s]);
        // A collapsed-away header (empty rect) gets no hit regions at all.
        if (!clickable || rects.header.is_empty()) continue;
        app.hits.add(rects.header, Part{Part::Kind::SectionHeader, s});
        for (const SidebarRowRects& row : rects.rows) {
            app.hits.add(row.row, Part{Part::Kind::Row, s, row.index});
            app.hits.add(row.run, Part{Part::Kind::RunButton, s, row.index});
            // Only rows with a menu button get one; the empty-rect check keeps other rows from
            // adding a zero-size target.
            if (!row.menu.is_empty()) app.hits.add(row.menu, Part{Part::Kind::MenuButton, s, row.index});
        }
    }
    // The rename field is drawn after the rows so it covers its row's title, and its hit region is
    // added after theirs.
    if (panel.renaming && !panel.rename.rect().is_empty()) {
        const Rect field = panel.rename.rect().inflate(2, 1);
        p.fill_rounded_rect(field, corner_radius(field, 4), colors.field);
        p.stroke_rounded_rect(field, corner_radius(field, 4), colors.focus_ring, 1.5);
        panel.rename.draw(dc, vesk_ui::PresenceCtx::empty());
        if (clickable) app.hits.add(field, Part{Part::Kind::RenameField});
    }
}

void draw_sidebar_menu(DbClientApp& app, vesk_ui::DrawContext& dc) {
    SidebarPanel& panel = app.sidebar_panel;
    // The menu is only drawn while the sidebar takes clicks and its row is laid out, so a
    // scrolled-out row shows no menu.
    if (!panel.menu_for || !app.sidebar_accepts_clicks()) return;
    const SidebarRowRects* row = shown_row(panel, kSaved, *panel.menu_for);
    if (row == nullptr) return;
    const auto items = saved_query_menu_items(row->menu, app.sidebar_rect);
    draw_saved_query_menu(dc.scene, dc.transform, dc.text, dc.theme, items, app.pointer);
    // The item index becomes the MenuItem part index that `press_part` maps to rename or remove.
    for (std::size_t i = 0; i < items.size(); ++i)
        app.hits.add(items[i], Part{Part::Kind::MenuItem, kSaved, i});
}

// ---- Events
// -------------------------------------------------------------------------------------------------

bool route_sidebar_event(DbClientApp& app, const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    SidebarPanel& panel = app.sidebar_panel;
    if (const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event)) {
        if (button->state != vesk_ui::KeyState::Pressed) return false;
        // Divides by the scale to get the logical coordinates the hit regions were recorded in.
        const vesk_ui::Point p{button->position.x / button->scale, button->position.y / button->scale};
        const std::optional<WorkspaceHit> target = app.hits.target_at(p);
        const Part* part = target ? std::get_if<Part>(&*target) : nullptr;
        // Returning false lets the press go on to whatever is under it, after the menu is closed
        // and the rename committed.
        if (part == nullptr) {
            // A press elsewhere closes the menu and ends a rename (keeping the typed name), and still acts.
            if (panel.menu_for) {
                panel.menu_for.reset();
                app.redraw_requested = true;
            }
            finish_rename(app, cx, true);
            return false;
        }
        app.pointer = p;
        // Right presses on any sidebar part are consumed, but only a saved-query row opens its
        // menu.
        if (button->button == vesk_ui::PointerButton::Right) {
            if (part->kind == Part::Kind::Row && part->section == kSaved) {
                panel.menu_for = part->index;
                app.redraw_requested = true;
            }
            cx.handled = true;
            return true;
        }
        if (button->button != vesk_ui::PointerButton::Left) return false;
        // Menu button and menu item presses manage `menu_for` themselves, so the menu is closed
        // here only for other parts.
        if (part->kind != Part::Kind::MenuButton && part->kind != Part::Kind::MenuItem)
            panel.menu_for.reset();
        press_part(app, *part, event, cx);
        return true;
    }
    if (const auto* wheel = std::get_if<vesk_ui::WheelEvent>(&event)) {
        const vesk_ui::Point p{wheel->position.x / wheel->scale, wheel->position.y / wheel->scale};
        for (std::size_t s = 0; s < 2; ++s) {
            const SidebarSectionRects& rects = panel.rects.sections[s];
            if (!rects.body.contains(p)) continue;
            // Line wheels scroll by line counts; pixel wheels are converted at 24 px per row, so
            // dy = -48 px scrolls down 2 rows. The sign is flipped so a negative dy moves the list
            // forward.
            const double v = wheel->unit == vesk_ui::WheelUnit::Lines ? -wheel->dy : -wheel->dy / 24;
            scroll_sidebar_section(panel.sections[s], wheel_row_delta(v), row_count(panel, s),
                                   rects.rows.size());
            app.layout_workspace();
            app.redraw_requested = true;
            cx.handled = true;
            return true;
        }
        return false;
    }
    // With a menu open, Escape closes the menu before the fields see the key.
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event);
        key != nullptr && panel.menu_for && is_pressed(*key) && key->key.is_named(NamedKey::Escape)) {
        panel.menu_for.reset();
        app.redraw_requested = true;
        cx.handled = true;
        return true;
    }
    return route_field_event(app, event, cx);
}

// Keyboard navigation inside the saved-queries or history region. Returns false for keys it leaves
// to the workspace.
bool handle_sidebar_region_key(DbClientApp& app, FocusRegion region, const vesk_ui::KeyEvent& key,
                               vesk_ui::Context& cx) {
    if (region != FocusRegion::SavedQueries && region != FocusRegion::History) return false;
    SidebarPanel& panel = app.sidebar_panel;
    const std::size_t s = region == FocusRegion::SavedQueries ? kSaved : kHistory;
    SidebarSectionState& state = panel.sections[s];
    const std::size_t count = row_count(panel, s);
    std::size_t& cursor = panel.cursors[s];
    const bool up = key.key.is_named(NamedKey::ArrowUp), down = key.key.is_named(NamedKey::ArrowDown);
    // Left collapses and Right expands, and the key is consumed even when the section is already
    // in that state.
    if (key.key.is_named(NamedKey::ArrowLeft) || key.key.is_named(NamedKey::ArrowRight)) {
        const bool collapse = key.key.is_named(NamedKey::ArrowLeft);
        if (state.collapsed != collapse) toggle_section(app, s);
        return true;
    }
    // A collapsed or empty section leaves the arrows, Enter and Space to others.
    if (state.collapsed || count == 0) return false;
    // Clamps a cursor left past the end after the list shrank.
    cursor = std::min(cursor, count - 1);
    if (up || down) {
        cursor = up ? (cursor == 0 ? 0 : cursor - 1) : std::min(cursor + 1, count - 1);
        // At least one row counts as shown, so a section with no laid-out rows still scrolls to
        // the cursor. Example: first_row 0 with 5 shown rows and the cursor moving to 5 gives
        // first_row 1.
        const std::size_t shown = std::max<std::size_t>(1, panel.rects.sections[s].rows.size());
        if (cursor < state.first_row) state.first_row = cursor;
        if (cursor >= state.first_row + shown) state.first_row = cursor + 1 - shown;
        app.layout_workspace();
        return true;
    }
    // Enter and Space only load the row into the editor; running needs the row's run button.
    if (key.key.is_named(NamedKey::Enter) || key.key.is_named(NamedKey::Space)) {
        if (s == kSaved) {
            load_saved_query(app, cx, cursor);
        } else {
            load_history(app, cx, cursor);
        }
        return true;
    }
    return false;
}

std::optional<Rect> sidebar_focus_ring(const DbClientApp& app, FocusRegion region) {
    const SidebarPanel& panel = app.sidebar_panel;
    if (region == FocusRegion::TreeFilter) return panel.rects.filter;
    // Any region other than the filter and saved queries is treated as history.
    const std::size_t s = region == FocusRegion::SavedQueries ? kSaved : kHistory;
    const SidebarSectionRects& rects = panel.rects.sections[s];
    // The ring sits on the cursor row when it is in view, otherwise on the section header.
    if (const SidebarRowRects* row = shown_row(panel, s, panel.cursors[s])) return row->row;
    return rects.header;
}

std::optional<vesk_ui::TextInputKind> sidebar_text_input_kind(const DbClientApp& app) {
    const SidebarPanel& panel = app.sidebar_panel;
    // An active rename takes precedence over the filter for IME and text input.
    if (panel.renaming) return panel.rename.text_input_kind();
    if (app.focused_region == FocusRegion::TreeFilter) return panel.filter.text_input_kind();
    return std::nullopt;
}

std::optional<Rect> sidebar_ime_cursor_rect(const DbClientApp& app) {
    const SidebarPanel& panel = app.sidebar_panel;
    if (panel.renaming) return panel.rename.ime_cursor_rect();
    if (app.focused_region == FocusRegion::TreeFilter) return panel.filter.ime_cursor_rect();
    return std::nullopt;
}

// ---- Accessibility
// ------------------------------------------------------------------------------------------

// A one-line text field's node.
static AccessNode field_node(const vesk_ui::TextInput& input, std::string label, const Rect& bounds,
                             bool focused) {
    // Focusable text field carrying the input's own id and current text.
    AccessNode node;
    node.role = Role::TextField;
    node.id = input.id();
    node.label = std::move(label);
    node.value = input.text();
    node.bounds = bounds;
    node.focusable = true;
    node.focused = focused;
    return node;
}

AccessNode tree_filter_node(const DbClientApp& app) {
    const SidebarPanel& panel = app.sidebar_panel;
    return field_node(panel.filter, "Filter tables", panel.rects.filter,
                      app.focused_region == FocusRegion::TreeFilter);
}

// Builds one list node per section: a toggle button and then a list item per row. Each row carries
// its run button and, for saved queries, the menu button, any open menu items and the rename
// field.
std::array<AccessNode, 2> sidebar_section_nodes(const DbClientApp& app) {
    const SidebarPanel& panel = app.sidebar_panel;
    std::array<AccessNode, 2> out;
    for (std::size_t s = 0; s < 2; ++s) {
        const bool saved = s == kSaved;
        const SidebarSectionRects& rects = panel.rects.sections[s];
        const std::string section_id = saved ? "db.saved-queries" : "db.history";
        const std::string prefix(saved ? kSavedPrefix : kHistoryPrefix);
        AccessNode section;
        section.role = Role::List;
        section.label = std::string(sidebar_section_title(static_cast<SidebarSectionKind>(s)));
        section.id = section_id;
        // The bounds run from the header down to the body's bottom, or just the header when the
        // body is empty.
        section.bounds = Rect{rects.header.x0, rects.header.y0, rects.header.x1,
                              rects.body.is_empty() ? rects.header.y1 : rects.body.y1};
        section.expanded = !panel.sections[s].collapsed;
        std::vector<AccessNode> kids;
        AccessNode header;
        header.role = Role::Button;
        header.label = section.label;
        // ".toggle" ids are matched in `perform_sidebar_action`.
        header.action_id = section_id + ".toggle";
        header.focusable = true;
        header.expanded = section.expanded;
        header.bounds = rects.header;
        kids.push_back(std::move(header));
        const std::size_t count = row_count(panel, s);
        // Rows in view carry their bounds; the rest are listed too, so collaborators' queries are reachable.
        for (std::size_t i = 0; i < count && !panel.sections[s].collapsed; ++i) {
            const SidebarRowRects* shown = shown_row(panel, s, i);
            AccessNode row;
            row.role = Role::ListItem;
            // Row ids are prefix plus index and `indexed_id` parses them back; verbs are appended
            // after a dot.
            row.action_id = prefix + std::to_string(i);
            row.focusable = true;
            row.position_in_set = static_cast<std::uint32_t>(i + 1);
            row.set_size = static_cast<std::uint32_t>(count);
            if (saved) {
                row.label = panel.saved_queries[i].name;
                row.description = one_line(panel.saved_queries[i].sql);
            } else {
                if (const HistoryEntry* entry = history_entry(app, i)) {
                    row.label = one_line(entry->sql);
                    row.description = entry->summary;
                }
            }
            // Off-screen rows keep default bounds but still appear, so they can be reached by id.
            if (shown != nullptr) row.bounds = shown->row;
            AccessNode run;
            run.role = Role::Button;
            run.label = saved ? "Run saved query" : "Run again";
            run.action_id = prefix + std::to_string(i) + ".run";
            run.focusable = true;
            if (shown != nullptr) run.bounds = shown->run;
            std::vector<AccessNode> buttons{std::move(run)};
            if (saved) {
                AccessNode menu;
                menu.role = Role::Button;
                menu.label = "More actions";
                menu.action_id = prefix + std::to_string(i) + ".menu";
                menu.focusable = true;
                if (shown != nullptr) menu.bounds = shown->menu;
                buttons.push_back(std::move(menu));
                // Menu items are exposed only while that row's menu is open and the row is in
                // view, because their rects come from the row's menu button.
                if (panel.menu_for == i && shown != nullptr) {
                    const auto items = saved_query_menu_items(shown->menu, app.sidebar_rect);
                    // The order must match the MenuItem index order in `press_part`: 0 rename, 1
                    // remove.
                    constexpr std::array<std::string_view, 2> kVerbs = {"rename", "remove"};
                    for (std::size_t k = 0; k < items.size(); ++k) {
                        AccessNode item;
                        item.role = Role::MenuItem;
                        item.label = std::string(kSavedQueryMenuLabels[k]);
                        item.action_id = prefix + std::to_string(i) + "." + std::string(kVerbs[k]);
                        item.focusable = true;
                        item.bounds = items[k];
                        buttons.push_back(std::move(item));
                    }
                }
                if (panel.renaming && panel.renaming->id == panel.saved_queries[i].id) {
                    buttons.push_back(
                        field_node(panel.rename, "Saved query name", panel.rename.rect(), true));
                }
            }
            kids.push_back(std::move(row).with_children(std::move(buttons)));
        }
        out[s] = std::move(section).with_children(std::move(kids));
    }
    return out;
}

// Handles accessibility and automation actions by node id. Returns false for ids or action kinds
// it does not handle.
bool perform_sidebar_action(DbClientApp& app, std::string_view id, const vesk_ui::SemanticAction& action,
                            vesk_ui::Context& cx) {
    SidebarPanel& panel = app.sidebar_panel;
    const SemanticActionKind kind = action.kind;
    const bool activate = kind == SemanticActionKind::Activate;
    if (id == kTreeFilterId) {
        if (kind == SemanticActionKind::SetValue) {
            panel.filter.set_text(action.value);
            app.schema_tree.set_filter(panel.filter.text());
        }
        // SetValue, Focus and Activate all give the filter the keyboard; other kinds are refused.
        if (kind == SemanticActionKind::SetValue || kind == SemanticActionKind::Focus || activate) {
            app.set_focus_region(FocusRegion::TreeFilter);
            app.redraw_requested = true;
            return true;
        }
        return false;
    }
    // Setting the rename field's value commits it at once through the same path as Enter.
    if (id == kSavedQueryRenameId && panel.renaming && kind == SemanticActionKind::SetValue) {
        panel.rename.set_text(action.value);
        finish_rename(app, cx, true);
        return true;
    }
    if (id == "db.saved-queries" && kind == SemanticActionKind::SetValue) {
        // Saves the editor's SQL under the given name, for automation and assistive technology.
        dispatch_db_action(
            app, cx,
            save_query_action(action.value.empty() ? std::string(kDefaultSavedQueryName) : action.value,
                              app.editor_sql()));
        app.redraw_requested = true;
        return true;
    }
    for (std::size_t s = 0; s < 2; ++s) {
        const std::string section_id = s == kSaved ? "db.saved-queries" : "db.history";
        if (id == section_id + ".toggle" && activate) {
            toggle_section(app, s);
            return true;
        }
    }
    // Out-of-range indices are refused instead of acted on.
    if (auto saved = indexed_id(id, kSavedPrefix)) {
        const auto [index, verb] = *saved;
        if (index >= panel.saved_queries.size()) return false;
        if (verb.empty() && activate) {
            load_saved_query(app, cx, index);
        } else if (verb == "run" && activate) {
            run_saved_query(app, cx, index);
        } else if (verb == "menu" && activate) {
            panel.menu_for = panel.menu_for == index ? std::nullopt : std::optional(index);
        } else if (verb == "rename" && kind == SemanticActionKind::SetValue) {
            start_rename(app, index);
            panel.rename.set_text(action.value);
            finish_rename(app, cx, true);
        } else if (verb == "rename" && activate) {
            start_rename(app, index);
        } else if (verb == "remove" && activate) {
            remove_saved_query(app, cx, index);
        } else {
            return false;
        }
        app.redraw_requested = true;
        return true;
    }
    if (auto history = indexed_id(id, kHistoryPrefix)) {
        const auto [index, verb] = *history;
        // History rows only accept Activate. Redraw is left to the load and run helpers, which
        // request it themselves.
        if (index >= panel.history.size() || !activate) return false;
        if (verb.empty()) {
            load_history(app, cx, index);
        } else if (verb == "run") {
            run_history(app, index);
        } else {
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace db_client
