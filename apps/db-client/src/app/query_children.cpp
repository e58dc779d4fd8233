// The query tab's child widgets and the root widget's editor-height commands.

#include "app/query_children.h"

#include <cmath>

#include "app/db_client_app.h"
#include "app/workspace_text.h"
#include "vesk_ui/painter.h"
#include "views/sql_tokenizer.h"

namespace db_client {

namespace {

// Font size handed to the code editor together with the SQL language; when the editor reports no
// explicit line height, `line_height()` derives one from it (13.5 × 1.25 = 16.875).
constexpr double kEditorFontSize = 13.5;
// Pixels one resize step moves the divider: one arrow key, one Increment or Decrement action, or
// one menu item. Positive values make the editor taller.
constexpr double kHeightStep = 24;

// Labels of the resize menu, kept parallel to `kResizeIds`. Index 0 increases, 1 decreases and 2
// resets, and `apply_child_commands` depends on exactly that order, so reordering here changes
// what each item does.
constexpr std::array<std::string_view, 3> kResizeItems = {"Increase query height", "Decrease query height",
                                                          "Reset automatic query height"};
// Semantic ids of the same three items, index for index with `kResizeItems`.
// `perform_semantic_action` turns an id back into that index.
constexpr std::array<std::string_view, 3> kResizeIds = {"db.increase-query-height",
                                                        "db.decrease-query-height", "db.reset-query-height"};

}  // namespace

// Snippets in menu order. `insert_snippet` indexes this array directly and ignores indexes past
// its end.
const std::array<Snippet, 5> kSnippets = {{
    {"Top tracks by price",
     "SELECT name, unit_price, duration_ms\nFROM tracks\nORDER BY unit_price DESC, name\nLIMIT 20;"},
    {"Albums with artist",
     "SELECT al.title AS album, ar.name AS artist, al.rating\nFROM albums al\n"
     "JOIN artists ar ON ar.artist_id = al.artist_id\nORDER BY al.rating DESC;"},
    {"Revenue by customer",
     "SELECT c.first_name || ' ' || c.last_name AS customer,\n       COUNT(i.invoice_id) AS invoices,\n"
     "       ROUND(SUM(i.total), 2) AS spent\nFROM customers c\n"
     "LEFT JOIN invoices i ON i.customer_id = c.customer_id\nGROUP BY c.customer_id\nORDER BY spent DESC;"},
    {"Catalog view",
     "SELECT track, artist, album, genre, unit_price\nFROM track_catalog\nORDER BY artist, album\nLIMIT 50;"},
    {"Tracks per genre",
     "SELECT g.name AS genre, COUNT(*) AS tracks\nFROM tracks t\nJOIN genres g ON g.genre_id = t.genre_id\n"
     "GROUP BY g.genre_id\nORDER BY tracks DESC;"},
}};

// ---- QueryEditorChild
// -----------------------------------------------------------------------------------------

QueryEditorChild::QueryEditorChild()
    : editor(vesk_ui::CodeEditor::local()
                 .with_language(vesk_ui::widget::code_editor::Language::Sql, kEditorFontSize)
                 .with_tokenizer(sql_tokenizer(Engine::Sqlite))
                 .with_id("sql-editor")) {
    // The editor takes focus as soon as it is built, so typing reaches it before anything else has
    // been focused.
    editor.set_focus(true);
}

// Fallback chain: the editor's explicit line height, then its font size × 1.25, then a fixed 20.
double QueryEditorChild::line_height() const {
    if (auto explicit_height = editor.line_height()) return *explicit_height;
    if (auto size = editor.font_size()) return *size * 1.25;
    return 20;
}

double QueryEditorChild::content_height() {
    return editor.content_height();
}

// `wrap_width` is set by the workspace's layout. Forcing the node to that width keeps wrapping at
// the given width. Before the first layout the width is 1.0.
vesk_ui::NodeId QueryEditorChild::build_layout(vesk_ui::LayoutTree& tree) {
    const vesk_ui::NodeId node = editor.build_layout(tree);
    tree.set_width(node, wrap_width);
    return node;
}

void QueryEditorChild::handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    editor.handle_event(event, cx);
}

std::optional<vesk_ui::CursorShape> QueryEditorChild::cursor_shape(vesk_ui::Point position) {
    return editor.cursor_shape(position);
}

// Dropping the selection anchor on blur means no anchor is kept while the editor is unfocused.
void QueryEditorChild::set_focus(bool focused) {
    if (!focused) editor.clear_selection_anchor();
    editor.set_focus(focused);
}

bool QueryEditorChild::perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction& action,
                                               vesk_ui::Context& cx) {
    // The editor parses "vesk.key-action:" ids itself.
    return editor.perform_semantic_action(id, action, cx);
}

// ---- QueryDivider
// ---------------------------------------------------------------------------------------------

void QueryDivider::handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // Only presses reach the switch, and only while the divider has focus. Everything else returns
    // without marking the event handled, so other widgets still see it.
    const auto* key = std::get_if<vesk_ui::KeyEvent>(&event);
    if (key == nullptr || key->state != vesk_ui::KeyState::Pressed || !focused) return;
    using vesk_ui::NamedKey;
    // Keys only record a command in `pending`. `DbClientApp::apply_child_commands` takes and
    // applies it later, and a second key before that replaces the first.
    switch (key->key.named) {
        case NamedKey::ArrowDown:
            pending = AdjustHeight{kHeightStep};
            break;
        case NamedKey::ArrowUp:
            pending = AdjustHeight{-kHeightStep};
            break;
        case NamedKey::Home:
            pending = ResetHeight{};
            break;
        case NamedKey::Enter:
        case NamedKey::Space:
        case NamedKey::ContextMenu:
            pending = OpenResizeMenu{};
            break;
        default:
            // A space can arrive as text rather than as the named Space key; both open the menu.
            if (key->key.text == " ") {
                pending = OpenResizeMenu{};
                break;
            }
            // Unmapped keys leave `handled` false so they keep travelling.
            return;
    }
    cx.handled = true;
}

std::optional<vesk_ui::CursorShape> QueryDivider::cursor_shape(vesk_ui::Point position) {
    // The row-resize cursor shows only over the divider's own rect; elsewhere the shape is left to
    // other widgets.
    if (rect.contains(position)) return vesk_ui::CursorShape::RowResize;
    return std::nullopt;
}

void QueryDivider::draw(vesk_ui::DrawContext& dc) {
    const auto& colors = dc.theme.colors;
    // Centre of the rect. For example, y0 = 100 and y1 = 108 give cy = 104, so the rule spans y
    // 103.5 to 104.5.
    const double cx = (rect.x0 + rect.x1) / 2;
    const double cy = (rect.y0 + rect.y1) / 2;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    // A 1 px rule inset 8 px on each side, with a 48 × 3 grip centred on it. The grip takes the
    // primary colour while focused.
    p.fill_rect({rect.x0 + 8, cy - 0.5, rect.x1 - 8, cy + 0.5}, colors.outline);
    p.fill_rounded_rect({cx - 24, cy - 1.5, cx + 24, cy + 1.5}, 1.5,
                        focused ? colors.primary : colors.text_muted);
}

std::optional<vesk_ui::AccessNode> QueryDivider::accessibility() {
    vesk_ui::AccessNode node;
    node.role = vesk_ui::Role::Splitter;
    node.label = "Query editor height";
    node.description = "Arrow keys resize. Home resets automatic height. Enter opens resize actions.";
    // `llround` rounds the height for the spoken value; automatic at 183.6 reads "Automatic, 184
    // pixels".
    node.value = std::string(automatic ? "Automatic, " : "Manual, ") +
                 std::to_string(static_cast<long long>(std::llround(height))) + " pixels";
    node.id = "db.query-divider";
    node.focusable = true;
    node.focused = focused;
    return node;
}

// There is no reset action here (Home gives that through keys). The item index is unused, and
// unmatched actions return false so the framework can treat them as not done.
bool QueryDivider::perform_action(vesk_ui::AccessAction action, std::optional<std::size_t>) {
    using vesk_ui::AccessAction;
    switch (action) {
        case AccessAction::Default:
        case AccessAction::ShowContextMenu:
            pending = OpenResizeMenu{};
            return true;
        case AccessAction::Increment:
            pending = AdjustHeight{kHeightStep};
            return true;
        case AccessAction::Decrement:
            pending = AdjustHeight{-kHeightStep};
            return true;
        default:
            return false;
    }
}

// ---- QueryResizeMenu
// ------------------------------------------------------------------------------------------

QueryResizeMenu::QueryResizeMenu() : menu("db.query-resize-menu") {
    // Items are pushed in array order, so a menu item's index equals its index in `kResizeItems`
    // and `kResizeIds`.
    for (std::size_t i = 0; i < kResizeItems.size(); ++i) {
        menu.push(std::string(kResizeItems[i]), std::string(kResizeIds[i]));
    }
}

bool QueryResizeMenu::perform_action(vesk_ui::AccessAction action, std::optional<std::size_t> item) {
    // Only a Default action on an existing item counts. `click_item` records the click, which
    // `apply_child_commands` later collects via `take_clicked`.
    if (action != vesk_ui::AccessAction::Default || !item || *item >= kResizeItems.size()) return false;
    menu.click_item(*item);
    return true;
}

bool QueryResizeMenu::perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction&,
                                              vesk_ui::Context&) {
    // An id is matched to its position and clicked, following the same path as a pointer click.
    for (std::size_t i = 0; i < kResizeIds.size(); ++i) {
        if (id == kResizeIds[i]) {
            menu.click_item(i);
            return true;
        }
    }
    return false;
}

std::vector<vesk_ui::widget::SemanticActionBinding> QueryResizeMenu::control_action_bindings() {
    std::vector<vesk_ui::widget::SemanticActionBinding> bindings;
    for (std::size_t i = 0; i < kResizeIds.size(); ++i) {
        // One binding per item, labelled with the menu text and exposed with the MenuItem role.
        bindings.push_back({std::string(kResizeIds[i]), std::string(kResizeItems[i]), std::nullopt,
                            vesk_ui::Role::MenuItem, false});
    }
    return bindings;
}

// ---- Root widget: editor height and snippets
// ------------------------------------------------------------------

void DbClientApp::set_editor_height(bool manual, double height) {
    manual_editor_height = manual;
    // Negative heights clamp to 0, e.g. 10 − 24 gives 0.
    editor_height = std::max(height, 0.0);
    // Layout runs at once so `editor_rect` holds the new height before the next adjustment reads
    // it.
    layout_workspace();
    redraw_requested = true;
}

void DbClientApp::adjust_editor_height(double delta) {
    // In automatic mode the step starts from the height actually laid out. An automatic editor
    // showing 140 px becomes manual at 164 after one step down.
    const double current = manual_editor_height ? editor_height : editor_rect.height();
    set_editor_height(true, current + delta);
}

void DbClientApp::open_resize_menu() {
    // The menu is anchored to the divider and kept inside the main area; focusing its first action
    // lets the keyboard pick an item right away.
    resize_menu.menu.open_anchored(main_rect, divider_rect);
    resize_menu.menu.focus_first_action();
    redraw_requested = true;
}

void DbClientApp::apply_child_commands() {
    // The divider's command is applied first, then any menu click; both can act in the same call.
    if (auto command = divider.take_pending()) {
        if (const auto* adjust = std::get_if<AdjustHeight>(&*command)) {
            adjust_editor_height(adjust->delta);
        } else if (std::holds_alternative<ResetHeight>(*command)) {
            // Reset turns manual mode off and keeps the stored height value.
            set_editor_height(false, editor_height);
        } else {
            open_resize_menu();
        }
    }
    if (auto item = resize_menu.menu.take_clicked()) {
        // Indices follow `kResizeItems`: 0 increase, 1 decrease, 2 reset.
        if (*item == 0) adjust_editor_height(kHeightStep);
        if (*item == 1) adjust_editor_height(-kHeightStep);
        if (*item == 2) set_editor_height(false, editor_height);
    }
}

void DbClientApp::insert_snippet(std::size_t index, vesk_ui::Context& cx) {
    // Out-of-range indexes do nothing.
    if (index >= kSnippets.size()) return;
    // A local edit of the editor (not a write to the document behind it), so one undo brings the previous
    // query back; the editor's commit carries it to the document.
    bind_editor_to_document(*this, cx);
    // The snippet replaces the whole editor text.
    query_editor.editor.set_text(kSnippets[index].sql);
    redraw_requested = true;
}

}  // namespace db_client
