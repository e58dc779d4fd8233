// The command palette's glue: filling its rows from the search provider and the window's commands, its
// keys and pointer presses, and performing the chosen row: a text parameter is asked in the field, an
// unavailable action shows its reason, a destructive one waits behind the confirmation card, anything else
// is handed to the frame loop as a control invocation.

#include <algorithm>

#include "app/db_client_app.h"
#include "document/actions.h"
#include "document/resource_catalogue.h"
#include "vesk_ui/control_dispatch.h"
#include "vesk_ui/search.h"

namespace db_client {

namespace {

using vesk_actions::door::ActionAddress;
using vesk_actions::resource::ActionSpec;
using vesk_actions::resource::Resource;

/// The resource id of the window's own commands (never part of the catalogue).
constexpr std::string_view kWindowCommands = "window";
// Provider name shown on the window command rows.
constexpr std::string_view kCommandsProvider = "Commands";
// Cap on the hits asked of the database search for plain text.
constexpr std::size_t kPaletteHits = 50;

// `id` is the action id under the window commands address; `hint` becomes the row's subtitle.
struct WindowCommand {
    std::string_view id;
    std::string_view label;
    std::string_view hint;
};
// Equal ranks keep this order through the stable sort, after the workspace's actions.
constexpr WindowCommand kWindowCommandList[] = {
    {"new_connection", "New connection", "Ctrl+N"},
    {"export_csv", "Export CSV", "Ctrl+Shift+E"},
    {"toggle_sidebar", "Toggle sidebar", "Show or hide the database navigator"},
    {"switch_tab", "Switch tab", "Ctrl+PgDn"},
    {"show_shortcuts", "Show keyboard shortcuts", "F1"},
    {"sample_entry", "Show or hide the sample database", "The built-in entry of the connection list"},
    {"share_workspace", "Share workspace…", "Give a role of the server this workspace"},
    {"unshare_workspace", "Stop sharing workspace…", "Take this workspace back from a role"},
    {"workspace_members", "Members", "Who this workspace belongs to"},
};

/// How well `query` (normalised) matches `label`: 0 it is a whole word (or each of its words starts one, in
/// order), 1 a word starts with it, 2 it is inside a word, 3 its letters appear in order, nothing otherwise.
/// Scattered letters come last: a name a person typed the start of is nearly always the one meant.
std::optional<int> command_match(std::string_view query, std::string_view label) {
    // Normalised the same way as the query, so the two compare directly.
    const std::string text = vesk_ui::search::normalize_search_text(label);
    // An empty query ranks every label 0, so ">" alone lists everything in its listed order.
    if (query.empty()) return 0;
    const auto word_start = [&](std::size_t at) { return at == 0 || text[at - 1] == ' '; };
    const auto word_end = [&](std::size_t at) { return at == text.size() || text[at] == ' '; };
    std::optional<int> best;
    // Every occurrence is tried and the best rank kept. "tab" in "switch tab" starts at 7 after a
    // space and ends at the end, so 0; "conn" in "new connection" gives 1; "nect" gives 2.
    for (std::size_t at = text.find(query); at != std::string::npos; at = text.find(query, at + 1)) {
        const int match = !word_start(at) ? 2 : word_end(at + query.size()) ? 0 : 1;
        if (!best || match < *best) best = match;
    }
    if (best) return best;
    // Several words typed ("ex cs"): each starting a word of the label, in order, is as good as a prefix.
    if (query.find(' ') != std::string_view::npos) {
        // `from` moves past each matched word, so the words must appear in order. For "ex cs" in a
        // label normalised to "export csv", "ex" matches at 0, then "cs" at 7.
        std::size_t from = 0;
        bool all = true;
        std::size_t begin = 0;
        while (all && begin < query.size()) {
            std::size_t end = query.find(' ', begin);
            if (end == std::string_view::npos) end = query.size();
            const std::string_view word = query.substr(begin, end - begin);
            begin = end + 1;
            // Doubled or trailing spaces give empty words, which are skipped.
            if (word.empty()) continue;
            std::size_t at = text.find(word, from);
            while (at != std::string::npos && !word_start(at)) at = text.find(word, at + 1);
            all = at != std::string::npos;
            if (all) from = at + word.size();
        }
        if (all) return 1;
    }
    // Last resort: each non-space character must be found after the previous one. "xcv" in "export
    // csv" finds x at 1, c at 7 and v at 9, giving 3; a missing letter gives nothing.
    std::size_t from = 0;
    for (const char c : query) {
        if (c == ' ') continue;
        from = text.find(c, from);
        if (from == std::string::npos) return std::nullopt;
        ++from;
    }
    return 3;
}

// `key` is set for any key event, pressed or released, and is null otherwise; true only for a
// press.
bool is_pressed_key(const vesk_ui::Event& event, const vesk_ui::KeyEvent*& key) {
    key = std::get_if<vesk_ui::KeyEvent>(&event);
    return key != nullptr && key->state == vesk_ui::KeyState::Pressed;
}

}  // namespace

// Rows are filled at once, so the palette opens showing the results for whatever text its field
// holds.
void DbClientApp::open_palette() {
    palette.show();
    layers.open(layer::Palette{});
    palette.layout(root_rect);
    update_palette_rows();
    redraw_requested = true;
}

// Text starting with ">" ranks the workspace's actions and the window commands together; other
// text asks the database search; text that normalises to empty leaves no rows. The queried text is
// recorded so key handling re-queries only when the field changes.
void DbClientApp::update_palette_rows() {
    const std::string text = palette.field.text();
    palette.set_queried_text(text);
    palette.message.clear();
    std::vector<PaletteRow> rows;
    if (text.starts_with(">")) {
        const std::string query = vesk_ui::search::normalize_search_text(text.substr(1));
        std::vector<std::pair<int, PaletteRow>> ranked;
        const Resource workspace = current_workspace_resource();
        for (const ActionSpec& action : workspace.actions) {
            if (const auto match = command_match(query, action.label())) {
                const std::string subtitle =
                    action.availability().available ? std::string("Database") : action.availability().message;
                ranked.push_back({*match, PaletteRow{action.label(), subtitle, workspace.kind, action.label(),
                                                     std::string(kDatabaseProviderName),
                                                     ActionAddress{workspace.id, action.id()}}});
            }
        }
        for (const WindowCommand& command : kWindowCommandList) {
            if (const auto match = command_match(query, command.label)) {
                ranked.push_back(
                    {*match,
                     PaletteRow{std::string(command.label), std::string(command.hint), "command",
                                std::string(command.label), std::string(kCommandsProvider),
                                ActionAddress{std::string(kWindowCommands), std::string(command.id)}}});
            }
        }
        // Sorted by rank alone; ties keep workspace actions ahead of window commands, each in its
        // own order.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [match, row] : ranked) rows.push_back(std::move(row));
    } else if (!vesk_ui::search::normalize_search_text(text).empty()) {
        for (const vesk_ui::search::SearchResult& hit : database_search->query(text, kPaletteHits)) {
            const vesk_ui::search::SearchEntry& entry = hit.entry;
            rows.push_back(PaletteRow{entry.title, entry.subtitle.value_or(std::string()), entry.kind,
                                      entry.action_label, entry.provider,
                                      ActionAddress{entry.target.resource_id, entry.target.action_id}});
        }
    }
    palette.set_rows(std::move(rows));
    palette.layout(root_rect);
    redraw_requested = true;
}

void DbClientApp::activate_palette_row(vesk_ui::Context& cx) {
    redraw_requested = true;
    vesk_actions::params::ActionArgs args;
    ActionAddress target;
    // While a parameter is being asked, the target comes from it and the field's text is passed as
    // "value"; otherwise the selected row decides, and no selection does nothing.
    if (const std::optional<PaletteParameter>& parameter = palette.parameter()) {
        target = parameter->target;
        args.set_text("value", palette.field.text());
    } else {
        const PaletteRow* row = palette.selected_row();
        if (row == nullptr) return;
        target = row->target;
    }
    if (target.resource_id == kWindowCommands) {
        const bool give = target.action_id == "share_workspace";
        // Two presses: the first asks for the role in the field, and the second, with the
        // parameter set, hands the role and the give flag on.
        if (give || target.action_id == "unshare_workspace") {
            // The role's name is asked in the palette's field; Enter with it shares.
            if (!palette.parameter()) {
                palette.ask_parameter(PaletteParameter{"Role", "a role on the workspace's server",
                                                       give ? "Share workspace" : "Stop sharing workspace",
                                                       "Workspace", target},
                                      "");
                palette.layout(root_rect);
                return;
            }
            std::string role = palette.field.text();
            palette.close();
            ask_workspace_members(cx, std::pair{std::move(role), give});
            return;
        }
        // The palette closes before the command runs; an id matching no branch only closes it.
        palette.close();
        if (target.action_id == "workspace_members") ask_workspace_members(cx, std::nullopt);
        if (target.action_id == "new_connection") open_connection_dialog();
        if (target.action_id == "export_csv") request_export();
        if (target.action_id == "toggle_sidebar") toggle_sidebar();
        if (target.action_id == "switch_tab") step_tab(1);
        if (target.action_id == "show_shortcuts") layers.open(layer::ShortcutList{});
        if (target.action_id == "sample_entry") set_sample_entry_shown(!sessions.sample_entry.has_value());
        return;
    }
    // Resolved again at activation, because the rows may be older than the current resources.
    std::optional<Resource> resource = vesk_ui::resolve_resource(*this, target);
    const ActionSpec* spec = resource ? resource->find(target.action_id) : nullptr;
    if (spec == nullptr) {
        palette.message = "This action is no longer available";
        return;
    }
    // An unavailable action keeps the palette open with its reason.
    if (!spec->availability().available) {
        palette.message = spec->availability().message;
        return;
    }
    // The first activation asks for the text; the next one finds the parameter set and continues
    // with `args` holding "value".
    if (spec->text_parameter() && !palette.parameter()) {
        const auto& parameter = *spec->text_parameter();
        palette.ask_parameter(
            PaletteParameter{parameter.label, parameter.placeholder, spec->label(), resource->label, target},
            parameter.default_value);
        palette.layout(root_rect);
        return;
    }
    // Encoded now, with its arguments, and parked behind the confirmation card; an encoding
    // failure stays in the palette instead.
    if (spec->is_destructive()) {
        auto encoded = spec->encode(args);
        if (!encoded) {
            palette.message = encoded.error().message;
            return;
        }
        palette.close();
        park(choice::PaletteAction{std::move(encoded).value(), spec->label(), resource->label});
        return;
    }
    palette.close();
    // The post-increment gives each invocation its own id.
    pending_invocation = vesk_actions::resource::ControlInvocation{
        next_invocation_id++, target, std::move(args), vesk_actions::resource::ExecutionMode::Immediate};
}

void DbClientApp::handle_palette_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // Every event is claimed while the palette is open, so nothing reaches the window behind it.
    cx.handled = true;
    redraw_requested = true;
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        // Physical positions are divided by the scale to get the logical coordinates root_rect
        // uses.
        pointer = {move->position.x / move->scale, move->position.y / move->scale};
        return;
    }
    if (const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event)) {
        if (button->button != vesk_ui::PointerButton::Left || button->state != vesk_ui::KeyState::Pressed)
            return;
        const vesk_ui::Point p{button->position.x / button->scale, button->position.y / button->scale};
        pointer = p;
        // A press outside the card dismisses the palette; one on a row selects and activates it at
        // once.
        if (!palette.rects(root_rect).card.contains(p)) {
            palette.close();
            return;
        }
        if (const auto row = palette.row_at(root_rect, p)) {
            palette.select(*row);
            activate_palette_row(cx);
            return;
        }
        palette.field.handle_event(event, cx);
        // Set again after the field, which may have changed it.
        cx.handled = true;
        return;
    }
    const vesk_ui::KeyEvent* key = nullptr;
    if (is_pressed_key(event, key)) {
        using vesk_ui::NamedKey;
        // F1 falls through to the field when handle_shortcut does not take it.
        if (key->key.is_named(NamedKey::F1) && handle_shortcut(*key)) return;
        if (key->key.is_named(NamedKey::Escape)) {
            palette.close();
            return;
        }
        if (key->key.is_named(NamedKey::ArrowUp) || key->key.is_named(NamedKey::ArrowDown)) {
            palette.move_selection(key->key.is_named(NamedKey::ArrowUp) ? -1 : 1);
            return;
        }
        if (key->key.is_named(NamedKey::Enter)) {
            activate_palette_row(cx);
            return;
        }
    }
    palette.field.handle_event(event, cx);
    cx.handled = true;
    // While a parameter is asked, the field holds a value, not a query, so the rows are left
    // alone.
    if (!palette.parameter() && palette.field.text() != palette.queried_text()) update_palette_rows();
}

void DbClientApp::draw_palette(vesk_ui::DrawContext& dc) {
    // The palette takes every event itself while open, so it records no hit rectangles.
    palette.draw(dc, root_rect, pointer);
}

// The body starts with the resource label and adds the SQL a database operation would run. For a
// history rerun, it adds the SQL of each history entry with that generation, from any connection.
// An unparseable payload leaves just the label.
CardText DbClientApp::palette_card_text(const choice::PaletteAction& parked) const {
    std::string body = parked.resource;
    if (parked.action.kind == kDbOperationKind) {
        if (auto operation = operation_from_json(parked.action.payload)) {
            if (const auto* run = std::get_if<db_operation::RunQuery>(&operation.value())) {
                body += "\n" + run->sql;
            } else if (const auto* again = std::get_if<db_operation::RunHistory>(&operation.value())) {
                for (const HistoryEntry& entry : sessions.history) {
                    if (entry.result_generation == again->generation) body += "\n" + entry.sql;
                }
            }
        }
    }
    return CardText{.title = parked.label + "?", .body = std::move(body)};
}

}  // namespace db_client
