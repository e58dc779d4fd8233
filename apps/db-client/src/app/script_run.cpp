// Running a part of the editor (the selection or the statement under the caret) and the whole editor as a
// script; showing where a failure lies and its whole message; the open transaction in the toolbar, and
// asking before anything drops a session that holds one.

#include <algorithm>

#include "app/db_client_app.h"
#include "common/utf8.h"
#include "db/destructive.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

using vesk_ui::NamedKey;

constexpr auto kFlashDuration = std::chrono::milliseconds(700);
constexpr std::string_view kNotConnected = "Connect to a database before running SQL";

// The engine whose reading of SQL applies: a sample record always opens the SQLite sample.
std::optional<Engine> engine_of(const ConnectionRecord* record) {
    if (record == nullptr) return std::nullopt;
    return record->is_sample ? Engine::Sqlite : record->engine;
}

std::optional<vesk_ui::Point> left_press_at(const vesk_ui::Event& event) {
    const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event);
    if (button == nullptr || button->button != vesk_ui::PointerButton::Left ||
        button->state != vesk_ui::KeyState::Pressed) {
        return std::nullopt;
    }
    return vesk_ui::Point{button->position.x / button->scale, button->position.y / button->scale};
}

}  // namespace

// ---- Running a part of the editor and the whole script --------------------------------------------------

void DbClientApp::run_statement_at_caret() {
    redraw_requested = true;
    const std::string text = editor_sql();
    const std::optional<Engine> engine = engine_of(sessions.active_record());
    const vesk_ui::edit::Selection selection = query_editor.editor.input().selection();
    std::size_t begin = selection.start();
    std::size_t end = std::min(selection.end(), text.size());
    if (selection.empty()) {
        const auto statements =
            split_statements(text, engine.value_or(Engine::Sqlite), sessions.mysql_syntax);
        const auto index = statement_at(statements, selection.caret);
        if (!index) {
            sessions.status = SessionStatus::error("There is no statement at the caret");
            return;
        }
        begin = statements[*index].begin;
        end = statements[*index].end;
        flash_range = std::pair{begin, end};
        flash_until = vesk_ui::Clock::now() + kFlashDuration;
    }
    std::string sql = text.substr(begin, end - begin);
    pending_origin = begin;
    if (is_destructive(sql, sessions.classify_context())) {
        park_confirmation(std::move(sql));
        return;
    }
    run_origin = begin;
    run_source = text;
    run_sql(std::move(sql));
}

void DbClientApp::run_editor_script() {
    redraw_requested = true;
    std::string text = editor_sql();
    const std::optional<Engine> engine = engine_of(sessions.active_record());
    std::vector<SqlStatement> statements =
        split_statements(text, engine.value_or(Engine::Sqlite), sessions.mysql_syntax);
    if (statements.empty()) {
        sessions.status = SessionStatus::error("The editor holds no statement to run");
        return;
    }
    const bool destructive = std::any_of(statements.begin(), statements.end(), [&](const SqlStatement& s) {
        return is_destructive(s.text(text), sessions.classify_context());
    });
    if (destructive) {
        park_confirmation(std::move(text));
        card_question = CardQuestion::Script;
        pending_statements = std::move(statements);
        return;
    }
    run_origin = 0;
    run_source = text;
    if (sessions.active_record() == nullptr || !sessions.connected) {
        sessions.status = SessionStatus::error(std::string(kNotConnected));
        return;
    }
    sessions.run_script(std::move(text), std::move(statements));
}

void DbClientApp::ask_end_transaction(bool commit) {
    if (!sessions.transaction.open || sessions.running_query) return;
    park_confirmation(commit ? "COMMIT" : "ROLLBACK");
    card_question = commit ? CardQuestion::Commit : CardQuestion::Rollback;
}

// ---- Leaving a session that holds a transaction ---------------------------------------------------------

void DbClientApp::leave_session(LeaveRequest request, vesk_ui::Context& cx) {
    // Connecting any record (the active one again included) drops the live session; removing only does
    // when it removes the active record; closing always does.
    const bool drops_session = request.kind != LeaveRequest::Kind::Remove || request.index == sessions.active;
    if (drops_session && sessions.connected && sessions.transaction.open && sessions.active_record()) {
        park_confirmation("");
        card_question = CardQuestion::Leave;
        pending_leave = request;
        return;
    }
    switch (request.kind) {
        case LeaveRequest::Kind::Connect:
            if (request.index < sessions.connections.size()) {
                const auto refusal = execute_operation(
                    db_operation::Connect{sessions.connections[request.index].id.to_string()});
                if (refusal) sessions.status = SessionStatus::error(*refusal);
            }
            break;
        case LeaveRequest::Kind::Remove:
            if (request.index < sessions.connections.size()) remove_connection(request.index, cx);
            break;
        case LeaveRequest::Kind::Close:
            quit_requested = true;
            break;
    }
    redraw_requested = true;
}

bool DbClientApp::close_requested(vesk_ui::Context& cx) {
    leave_session(LeaveRequest{LeaveRequest::Kind::Close, 0}, cx);
    return std::exchange(quit_requested, false);
}

bool DbClientApp::take_quit_request() {
    return std::exchange(quit_requested, false);
}

// ---- The card's questions -------------------------------------------------------------------------------

CardText DbClientApp::card_text() const {
    const std::string shown = pending_confirmation.value_or(std::string());
    switch (card_question) {
        case CardQuestion::Statement:
            return CardText{.body = shown};
        case CardQuestion::Script: {
            std::string which;
            for (std::size_t i = 0; i < pending_statements.size(); ++i) {
                if (!is_destructive(pending_statements[i].text(shown), sessions.classify_context())) continue;
                which += (which.empty() ? "" : ", ") + std::to_string(i + 1) + " (line " +
                         std::to_string(line_of(shown, pending_statements[i].begin)) + ")";
            }
            const std::size_t count = pending_statements.size();
            return CardText{.title = "Run destructive script?",
                            .body = "The script holds " + std::to_string(count) +
                                    (count == 1 ? " statement" : " statements") + "; destructive: " + which,
                            .action = "Run all"};
        }
        case CardQuestion::Commit:
            return CardText{.title = "Commit the open transaction?",
                            .body = shown,
                            .note = "Its changes become permanent.",
                            .action = "Commit"};
        case CardQuestion::Rollback:
            return CardText{.title = "Roll back the open transaction?",
                            .body = shown,
                            .note = "Its uncommitted changes are discarded.",
                            .action = "Roll back"};
        case CardQuestion::Leave: {
            const ConnectionRecord* record = sessions.active_record();
            return CardText{
                .title = "Roll back the open transaction on " + (record ? record->name : std::string()) + "?",
                .body = "Leaving this connection ends its session, and its transaction with it.",
                .note = "Its uncommitted changes are discarded. Cancel keeps the session and its work.",
                .action = "Roll back"};
        }
        case CardQuestion::DataFilter:
            return CardText{.body = shown,
                            .note =
                                "The filter makes this read of the table change data or hold more than one "
                                "statement. This cannot be undone by the database client."};
        case CardQuestion::PaletteAction:
            return palette_card_text();
    }
    return {};
}

void DbClientApp::answer_card(bool run) {
    redraw_requested = true;
    if (!pending_confirmation) return;
    const CardQuestion question = std::exchange(card_question, CardQuestion::Statement);
    std::string text = std::move(*pending_confirmation);
    pending_confirmation.reset();
    std::vector<SqlStatement> statements = std::exchange(pending_statements, {});
    const std::optional<LeaveRequest> leave = std::exchange(pending_leave, std::nullopt);
    auto data_page = std::exchange(pending_data_page, std::nullopt);
    if (!run) return;
    switch (question) {
        case CardQuestion::Statement:
            run_origin = pending_origin;
            run_source = editor_sql();
            run_sql(std::move(text));
            break;
        case CardQuestion::Script:
            run_origin = 0;
            run_source = text;
            if (sessions.active_record() == nullptr || !sessions.connected) {
                sessions.status = SessionStatus::error(std::string(kNotConnected));
                break;
            }
            sessions.run_script(std::move(text), std::move(statements));
            break;
        case CardQuestion::Commit:
        case CardQuestion::Rollback:
            run_source.clear();
            run_sql(std::move(text));
            break;
        case CardQuestion::Leave:
            // Performed in the next frame, which has the context removing a connection needs.
            approved_leave = leave;
            break;
        case CardQuestion::DataFilter:
            if (data_page) {
                sessions.data_filter = std::move(data_page->first);
                sessions.page_offset = data_page->second;
                sessions.request_page();
            }
            break;
        case CardQuestion::PaletteAction:
            approve_parked_action();
            break;
    }
}

// ---- Following a failure, and the highlighted statement -------------------------------------------------

void DbClientApp::follow_failure_and_flash(vesk_ui::Context& cx) {
    if (const auto leave = std::exchange(approved_leave, std::nullopt)) {
        // The user agreed to drop the session: its transaction is rolled back with it.
        sessions.transaction = TransactionState{};
        leave_session(*leave, cx);
    }
    vesk_ui::TextInput& input = query_editor.editor.input();
    const std::string& text = input.text();
    if (const auto position = std::exchange(sessions.error_position, std::nullopt)) {
        // Only while the editor still holds the text that ran does the position point into it.
        if (text == run_source) {
            const std::string_view from_origin =
                std::string_view(text).substr(std::min(run_origin, text.size()));
            const std::size_t offset =
                std::min(text.size(), run_origin + utf8_prefix_bytes(from_origin, *position));
            input.set_selection(vesk_ui::edit::Selection::at(offset));
            error_mark = offset;
            redraw_requested = true;
        }
    }
    if (error_mark && (*error_mark > text.size() || text != run_source)) error_mark.reset();
    error_line_rect = {};
    flash_rects.clear();
    if (cx.text == nullptr || (!error_mark && !flash_range)) return;
    input.set_renderer(cx.text);
    // The layout's rectangles are relative to the text's origin, which the caret rectangle reveals.
    const vesk_ui::Rect caret = input.caret_rect();
    const vesk_ui::Rect caret_in_text = input.layout().caret_rect(text, input.selection().caret);
    const double dx = caret.x0 - caret_in_text.x0;
    const double dy = caret.y0 - caret_in_text.y0;
    if (error_mark) {
        const vesk_ui::Rect line = input.layout().caret_rect(text, *error_mark);
        error_line_rect = {editor_rect.x0, line.y0 + dy, editor_rect.x1, line.y1 + dy};
    }
    if (flash_range && cx.now < flash_until && flash_range->second <= text.size()) {
        for (const vesk_ui::Rect& r :
             input.layout().selection_rects(text, flash_range->first, flash_range->second, -1e9, 1e9)) {
            flash_rects.push_back(r.translate(dx, dy));
        }
    } else {
        flash_range.reset();
    }
}

void DbClientApp::draw_editor_marks(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    if (!error_line_rect.is_empty()) {
        const vesk_ui::Rect line = error_line_rect.intersect(editor_rect);
        if (!line.is_empty()) {
            p.fill_rect(line, vesk_ui::paint::with_alpha(colors.accent_4, 40));
            p.fill_rect({line.x0, line.y0, line.x0 + 3, line.y1}, colors.accent_4);
        }
    }
    for (const vesk_ui::Rect& r : flash_rects) {
        const vesk_ui::Rect shown = r.intersect(editor_rect);
        if (!shown.is_empty()) p.fill_rect(shown, vesk_ui::paint::with_alpha(colors.primary, 50));
    }
}

// ---- The transaction indicator --------------------------------------------------------------------------

bool DbClientApp::shows_transaction() const {
    return current_tab == WorkspaceTab::Query && sessions.connected && sessions.transaction.open &&
           !sessions.connections.empty();
}

void DbClientApp::draw_transaction_indicator(vesk_ui::DrawContext& dc) {
    if (!shows_transaction() || transaction_rect.is_empty()) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const vesk_ui::Color tone = sessions.transaction.failed ? colors.accent_4 : colors.accent_3;
    p.fill_rounded_rect(transaction_rect, corner_radius(transaction_rect, 6),
                        vesk_ui::paint::with_alpha(tone, 40));
    const std::string label = sessions.transaction.failed ? "In transaction · failed" : "In transaction";
    const double h = dc.text.measure(label, 12).height;
    p.text(label, {transaction_rect.x0 + 10, transaction_rect.y0 + (transaction_rect.height() - h) / 2}, 12,
           tone, transaction_rect.width() - 16);
    const auto state = [this](const vesk_ui::Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    hits.add(commit_button_rect, hit::CommitTransaction{});
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, commit_button_rect, "Commit",
                           vesk_ui::ButtonTone::Neutral, state(commit_button_rect), 6, 12, p.transform());
    hits.add(rollback_button_rect, hit::RollbackTransaction{});
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, rollback_button_rect, "Roll back",
                           vesk_ui::ButtonTone::Destructive, state(rollback_button_rect), 6, 12,
                           p.transform());
}

// ---- The failure panel ----------------------------------------------------------------------------------

void DbClientApp::open_error_panel() {
    if (sessions.status.kind != SessionStatus::Kind::Error) return;
    error_panel_text.set_text(sessions.status.text);
    error_panel_text.set_selection(vesk_ui::edit::Selection::at(0));
    error_panel_text.set_focus(true);
    error_panel_open = true;
    redraw_requested = true;
}

DbClientApp::ErrorPanelRects DbClientApp::error_panel_rects() const {
    const double width = std::min(root_rect.width() - 40, 640.0);
    const double height = std::min(root_rect.height() - 40, 360.0);
    const double x0 = root_rect.x0 + (root_rect.width() - width) / 2;
    const double y0 = root_rect.y0 + (root_rect.height() - height) / 2;
    ErrorPanelRects rects;
    rects.panel = {x0, y0, x0 + width, y0 + height};
    rects.text = {x0 + 20, y0 + 52, x0 + width - 20, y0 + height - 60};
    rects.close = {x0 + width - 96, y0 + height - 46, x0 + width - 20, y0 + height - 14};
    rects.copy = {x0 + width - 184, y0 + height - 46, x0 + width - 106, y0 + height - 14};
    return rects;
}

void DbClientApp::handle_error_panel_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    cx.handled = true;
    redraw_requested = true;
    const ErrorPanelRects rects = error_panel_rects();
    const auto close = [this] {
        error_panel_open = false;
        error_panel_text.set_focus(false);
    };
    if (const auto p = left_press_at(event)) {
        pointer = *p;
        if (rects.copy.contains(*p)) {
            if (cx.clipboard != nullptr) cx.clipboard->set_text(error_panel_text.text());
            return;
        }
        if (rects.close.contains(*p) || !rects.panel.contains(*p)) return close();
    }
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event);
        key && key->state == vesk_ui::KeyState::Pressed) {
        if (key->key.is_named(NamedKey::Escape) || (key->mods.primary() && key->key.is_char('e')))
            return close();
    }
    // The text is read only: selecting and copying work, an edit is undone at once.
    const std::string shown = error_panel_text.text();
    error_panel_text.handle_event(event, cx);
    if (error_panel_text.text() != shown) {
        const vesk_ui::edit::Selection selection = error_panel_text.selection();
        error_panel_text.set_text(shown);
        error_panel_text.set_selection(selection);
    }
}

void DbClientApp::draw_error_panel(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    p.fill_rect(root_rect, colors.scrim);
    const ErrorPanelRects rects = error_panel_rects();
    p.fill_rounded_rect(rects.panel, corner_radius(rects.panel, 10),
                        vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(rects.panel), 10,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    p.text("Query failed", {rects.panel.x0 + 20, rects.panel.y0 + 18}, 16, colors.accent_4);
    p.fill_rounded_rect(rects.text, corner_radius(rects.text, 6), colors.field);
    error_panel_text.draw(dc);
    const auto state = [this](const vesk_ui::Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, rects.copy, "Copy", vesk_ui::ButtonTone::Neutral,
                           state(rects.copy), 6, 12, p.transform());
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, rects.close, "Close", vesk_ui::ButtonTone::Neutral,
                           state(rects.close), 6, 12, p.transform());
    hits.add(root_rect, hit::ErrorPanel{}, vesk_ui::HitLayer::Modal);
}

}  // namespace db_client
