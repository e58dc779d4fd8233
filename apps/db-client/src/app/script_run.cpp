// Running a part of the editor (the selection or the statement under the caret) and the whole editor as a
// script; showing where a failure lies and its whole message; the open transaction in the toolbar, and
// asking before anything drops a session that holds one.

#include <algorithm>

#include "app/db_client_app.h"
#include "app/failure_title.h"
#include "common/utf8.h"
#include "db/destructive.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

using vesk_ui::NamedKey;

// How long the statement chosen at the caret stays highlighted after it is sent.
constexpr auto kFlashDuration = std::chrono::milliseconds(700);
constexpr std::string_view kNotConnected = "Connect to a database before running SQL";

// The engine whose reading of SQL applies: a sample record always opens the SQLite sample.
std::optional<Engine> engine_of(const ConnectionRecord* record) {
    // Returns nullopt for no record; callers then read SQL as SQLite.
    if (record == nullptr) return std::nullopt;
    return record->is_sample ? Engine::Sqlite : record->engine;
}

std::optional<vesk_ui::Point> left_press_at(const vesk_ui::Event& event) {
    const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event);
    if (button == nullptr || button->button != vesk_ui::PointerButton::Left ||
        button->state != vesk_ui::KeyState::Pressed) {
        return std::nullopt;
    }
    // Positions are divided by the event's scale. A press at x = 300 with scale 2 gives 150.
    return vesk_ui::Point{button->position.x / button->scale, button->position.y / button->scale};
}

// The close card: with the open transaction alone at stake it asks as leaving the connection does; with
// more, it lists each.
CardText close_card_text(const std::vector<CloseStake>& stakes, const std::string& connection,
                         std::size_t unsaved, const std::string& why_unsaved) {
    // Singular only for exactly one: 1 gives "1 change", 0 gives "0 changes".
    const std::string changes = std::to_string(unsaved) + (unsaved == 1 ? " change" : " changes");
    // Each single-stake case gets its own wording; any other combination falls through to the
    // bullet list.
    if (stakes == std::vector{CloseStake::UnsavedEdits}) {
        return CardText{.title = "Close with " + changes + " not saved?",
                        .body = why_unsaved,
                        .note =
                            "They are kept in a recovery file (in ~/.local/state/db-client/recovery), "
                            "which the workspace offers to merge when it opens next. Cancel keeps the "
                            "window; saving is tried again every second.",
                        .action = "Close"};
    }
    if (stakes == std::vector{CloseStake::OpenTransaction}) {
        return CardText{
            .title = "Close the window and roll back the open transaction on " + connection + "?",
            .body = "Closing the window ends its session, and its transaction with it.",
            .note = "Its uncommitted changes are discarded. Cancel keeps the window and its work.",
            .action = "Roll back"};
    }
    // One bullet per stake, in the order `close_stakes` produced them.
    std::string body = "Closing the window now:";
    for (const CloseStake stake : stakes) {
        switch (stake) {
            case CloseStake::OpenTransaction:
                body += "\n• rolls back the open transaction on " + connection;
                break;
            case CloseStake::RunningStatement:
                body += "\n• stops the running statement";
                break;
            case CloseStake::UnsavedEdits:
                body += "\n• keeps " + changes + " the workspace file did not take in a recovery file";
                break;
        }
    }
    return CardText{.title = "Close the window?",
                    .body = std::move(body),
                    .note = "Cancel keeps the window and its work.",
                    .action = "Close"};
}

}  // namespace

// ---- Running a part of the editor and the whole script --------------------------------------------------

void DbClientApp::run_statement_at_caret() {
    redraw_requested = true;
    const std::string text = editor_sql();
    const std::optional<Engine> engine = engine_of(sessions.active_record());
    const vesk_ui::edit::Selection selection = query_editor.editor.input().selection();
    // The selection's end is clamped to the text length before slicing.
    std::size_t begin = selection.start();
    std::size_t end = std::min(selection.end(), text.size());
    // An empty selection means "the statement under the caret". A non-empty selection is sent
    // exactly as selected, with no flash.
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
        // The flash marks the chosen statement, and only in the caret case.
        active_run.flash(begin, end, vesk_ui::Clock::now() + kFlashDuration);
    }
    std::string sql = text.substr(begin, end - begin);
    // Destructive SQL waits on a confirmation card. The start offset travels with it so
    // `answer_card` can start the run at the same place.
    if (is_destructive(sql, sessions.classify_context())) {
        park(choice::Statement{std::move(sql), begin});
        return;
    }
    // The run is registered with the current editor text and the offset where the sent SQL begins,
    // before the SQL is sent.
    active_run.start(text, begin);
    run_sql(std::move(sql));
}

void DbClientApp::run_editor_script() {
    redraw_requested = true;
    std::string text = editor_sql();
    const std::optional<Engine> engine = engine_of(sessions.active_record());
    std::vector<SqlStatement> statements =
        split_statements(text, engine.value_or(Engine::Sqlite), sessions.mysql_syntax);
    // An editor with no statements reports an error and sends nothing.
    if (statements.empty()) {
        sessions.status = SessionStatus::error("The editor holds no statement to run");
        return;
    }
    // One destructive statement is enough to hold the whole script for confirmation.
    const bool destructive = std::any_of(statements.begin(), statements.end(), [&](const SqlStatement& s) {
        return is_destructive(s.text(text), sessions.classify_context());
    });
    if (destructive) {
        park(choice::Script{std::move(text), std::move(statements)});
        return;
    }
    // The run is registered before the connection check, so it starts even when the error below
    // follows.
    active_run.start(text, 0);
    // Unlike the single-statement path, the script path checks the connection here before sending.
    if (sessions.active_record() == nullptr || !sessions.connected) {
        sessions.status = SessionStatus::error(std::string(kNotConnected));
        return;
    }
    sessions.run_script(std::move(text), std::move(statements));
}

void DbClientApp::ask_end_transaction(bool commit) {
    // Only meaningful inside a user transaction; while a statement runs the request is ignored.
    if (!inside_user_transaction(sessions.transaction) || sessions.running_query) return;
    park(choice::EndTransaction{commit});
}

// ---- Leaving a session that holds a transaction, and closing the window ---------------------------------

void DbClientApp::leave_session(LeaveRequest request, vesk_ui::Context& cx) {
    // Connecting any record (the active one again included) drops the live session; removing only does
    // when it removes the active record.
    const bool drops_session = request.kind != LeaveRequest::Kind::Remove || request.index == sessions.active;
    // Dropping a session that holds an open transaction first asks. After approval,
    // `perform_approved_choice` clears the transaction and calls back here, so the second call
    // falls through to the switch.
    if (drops_session && sessions.connected && sessions.transaction.open && sessions.active_record()) {
        park(choice::Leave{request});
        return;
    }
    switch (request.kind) {
        case LeaveRequest::Kind::Connect:
            // Indexes beyond the list are ignored.
            if (request.index < sessions.connections.size()) {
                // A refusal from the connect operation becomes the status error.
                const auto refusal = execute_operation(
                    db_operation::Connect{sessions.connections[request.index].id.to_string()});
                if (refusal) sessions.status = SessionStatus::error(*refusal);
            }
            break;
        case LeaveRequest::Kind::Remove:
            if (request.index < sessions.connections.size()) remove_connection(request.index, cx);
            break;
    }
    redraw_requested = true;
}

std::vector<CloseStake> DbClientApp::close_stakes() const {
    std::vector<CloseStake> stakes;
    // Stakes are collected in a fixed order (transaction, running statement, unsaved edits), which
    // is also the order of the card's bullets.
    if (sessions.connected && sessions.transaction.open && sessions.active_record())
        stakes.push_back(CloseStake::OpenTransaction);
    if (sessions.running_query) stakes.push_back(CloseStake::RunningStatement);
    if (unsaved_edits > 0) stakes.push_back(CloseStake::UnsavedEdits);
    return stakes;
}

void DbClientApp::request_close() {
    redraw_requested = true;
    // One card asks about everything at once; a second request while it is shown changes nothing.
    if (const PendingChoice* shown = pending_choice(); shown && std::holds_alternative<choice::Close>(*shown))
        return;
    // With nothing at stake the window quits at once; otherwise a card asks.
    std::vector<CloseStake> stakes = close_stakes();
    if (stakes.empty()) {
        quit_requested = true;
        return;
    }
    park(choice::Close{std::move(stakes)});
}

bool DbClientApp::close_requested(vesk_ui::Context&) {
    // Returns true only when closing needs no confirmation, or when an approved close has already
    // set `quit_requested`. The flag is reset on read.
    request_close();
    return std::exchange(quit_requested, false);
}

bool DbClientApp::take_quit_request() {
    return std::exchange(quit_requested, false);
}

// ---- The card's questions -------------------------------------------------------------------------------

CardText DbClientApp::card_text() const {
    const PendingChoice* choice = pending_choice();
    if (choice == nullptr) return {};
    // The text the card shows as its body for statement-bearing choices.
    const std::string shown = choice_statement(*choice);
    const ConnectionRecord* record = sessions.active_record();
    const std::string connection = record ? record->name : std::string();
    const ClassifyContext context = sessions.classify_context();
    return std::visit(
        [&](const auto& waiting) -> CardText {
            using T = std::decay_t<decltype(waiting)>;
            if constexpr (std::is_same_v<T, choice::Statement>) {
                return CardText{.body = shown, .reason = classify_text(waiting.sql, context).reason};
            } else if constexpr (std::is_same_v<T, choice::Script>) {
                std::string which, reason;
                for (std::size_t i = 0; i < waiting.statements.size(); ++i) {
                    TextClass verdict = classify_text(waiting.statements[i].text(shown), context);
                    // Statements classified as reads are left out of the list.
                    if (verdict.reads) continue;
                    which += (which.empty() ? "" : ", ") + std::to_string(i + 1) + " (line " +
                             std::to_string(line_of(shown, waiting.statements[i].begin)) + ")";
                    // The first statement that asks gives the card its reason.
                    if (reason.empty())
                        reason = "statement " + std::to_string(i + 1) + ": " + std::move(verdict.reason);
                }
                // The count covers every statement in the script, not only the destructive ones.
                const std::size_t count = waiting.statements.size();
                return CardText{.title = "Run destructive script?",
                                .body = "The script holds " + std::to_string(count) +
                                        (count == 1 ? " statement" : " statements") +
                                        "; destructive: " + which,
                                .reason = std::move(reason),
                                .action = "Run all"};
            } else if constexpr (std::is_same_v<T, choice::EndTransaction>) {
                // The same card shape either commits or rolls back, chosen by `waiting.commit`.
                if (waiting.commit) {
                    return CardText{.title = "Commit the open transaction?",
                                    .body = shown,
                                    .note = "Its changes become permanent.",
                                    .action = "Commit"};
                }
                return CardText{.title = "Roll back the open transaction?",
                                .body = shown,
                                .note = "Its uncommitted changes are discarded.",
                                .action = "Roll back"};
            } else if constexpr (std::is_same_v<T, choice::Leave>) {
                return CardText{
                    .title = "Roll back the open transaction on " + connection + "?",
                    .body = "Leaving this connection ends its session, and its transaction with it.",
                    .note = "Its uncommitted changes are discarded. Cancel keeps the session and its work.",
                    .action = "Roll back"};
            } else if constexpr (std::is_same_v<T, choice::Close>) {
                // Close stakes get their own wording, built by `close_card_text`.
                return close_card_text(waiting.stakes, connection, unsaved_edits,
                                       status_strip.workspace_status());
            } else if constexpr (std::is_same_v<T, choice::MergeRecovered>) {
                // Pluralized the same way as the close card: 1 gives "1 change".
                const std::string changes =
                    std::to_string(waiting.changes) + (waiting.changes == 1 ? " change" : " changes");
                return CardText{.title = "Merge " + changes + " kept from an earlier window?",
                                .body =
                                    "An earlier window could not save them to this workspace (a full disk "
                                    "or a read-only file) and kept them in a recovery file.",
                                .note =
                                    "Merging adds them to the workspace. Cancel leaves them in the recovery "
                                    "file; the workspace asks again when it opens next.",
                                .action = "Merge"};
            } else if constexpr (std::is_same_v<T, choice::DataPage>) {
                // A data-page read whose filter turned it destructive shows the SQL, the
                // classifier's reason and a note.
                return CardText{.body = shown,
                                .reason = classify_text(waiting.sql, context).reason,
                                .note =
                                    "The filter makes this read of the table change data or hold more "
                                    "than one statement. This cannot be undone by the database client."};
            } else {
                // Every remaining choice kind belongs to the palette.
                return palette_card_text(waiting);
            }
        },
        *choice);
}

void DbClientApp::answer_card(bool run) {
    redraw_requested = true;
    layer::Card* card = layers.find<layer::Card>();
    if (card == nullptr) return;
    // The choice is moved out before closing the layer, since closing the card discards what it
    // holds.
    PendingChoice choice = std::move(card->choice);
    layers.close<layer::Card>();
    // Cancel discards the choice; nothing runs.
    if (!run) return;
    std::visit(
        [&](auto& waiting) {
            using T = std::decay_t<decltype(waiting)>;
            if constexpr (std::is_same_v<T, choice::Statement>) {
                // The run is registered against the current editor text at the offset saved when
                // the statement was parked.
                active_run.start(editor_sql(), waiting.origin);
                run_sql(std::move(waiting.sql));
            } else if constexpr (std::is_same_v<T, choice::Script>) {
                // Same order as `run_editor_script`: register, then check the connection.
                active_run.start(waiting.text, 0);
                if (sessions.active_record() == nullptr || !sessions.connected) {
                    sessions.status = SessionStatus::error(std::string(kNotConnected));
                    return;
                }
                sessions.run_script(std::move(waiting.text), std::move(waiting.statements));
            } else if constexpr (std::is_same_v<T, choice::EndTransaction>) {
                // COMMIT and ROLLBACK come from the indicator, not the editor, so the run is not
                // tied to editor text.
                active_run.start_detached();
                run_sql(waiting.commit ? "COMMIT" : "ROLLBACK");
            } else if constexpr (std::is_same_v<T, choice::DataPage>) {
                // The filter and offset take effect only now, after confirmation, and then the
                // page is requested.
                sessions.data_filter = std::move(waiting.filter);
                sessions.page_offset = waiting.offset;
                sessions.request_page();
            } else {
                // Leaving, closing and palette actions are performed in the next frame, which has the
                // context removing a connection and the document need.
                approved_choice = std::move(choice);
            }
        },
        choice);
}

void DbClientApp::perform_approved_choice(vesk_ui::Context& cx) {
    // The approved choice is taken once; a frame with none does nothing.
    std::optional<PendingChoice> approved = std::exchange(approved_choice, std::nullopt);
    if (!approved) return;
    if (const auto* leave = std::get_if<choice::Leave>(&*approved)) {
        // The user agreed to drop the session: its transaction is rolled back with it.
        sessions.transaction = TransactionState{};
        // With the transaction already cleared, `leave_session` no longer parks and carries out
        // the request.
        leave_session(leave->request, cx);
    } else if (std::holds_alternative<choice::Close>(*approved)) {
        // The statement is stopped so that the worker is free to end with the window.
        if (sessions.running_query && !sessions.cancelling_query) sessions.cancel_running();
        // The transaction is cleared so nothing about it remains once the window quits.
        sessions.transaction = TransactionState{};
        quit_requested = true;
        redraw_requested = true;
    } else if (const auto* parked = std::get_if<choice::PaletteAction>(&*approved)) {
        // A refusal from the palette action is shown as the status error.
        if (auto refusal = perform_encoded_action(parked->action, cx))
            sessions.status = SessionStatus::error(*refusal);
    } else if (const auto* merge = std::get_if<choice::MergeRecovered>(&*approved)) {
        // Merges the number of recovered changes the card announced.
        merge_recovered(cx, merge->changes);
    }
}

// ---- Following a failure, and the highlighted statement -------------------------------------------------

void DbClientApp::follow_failure_and_flash(vesk_ui::Context& cx) {
    // Approved choices run here because this is where a context is available.
    perform_approved_choice(cx);
    vesk_ui::TextInput& input = query_editor.editor.input();
    // The failure position is consumed, so the caret moves to it only once per failure.
    if (const auto caret =
            active_run.follow_failure(input.text(), std::exchange(sessions.error_position, std::nullopt))) {
        input.set_selection(vesk_ui::edit::Selection::at(*caret));
        redraw_requested = true;
    }
    // The renderer is attached only when a text system exists and there is a mark or flash to
    // show.
    if (cx.text != nullptr && (active_run.error_mark() || active_run.flashing())) input.set_renderer(cx.text);
    active_run.measure(input, cx.text != nullptr, editor_rect, cx.now);
}

// ---- The transaction indicator --------------------------------------------------------------------------

bool DbClientApp::shows_transaction() const {
    // Autocommit off and LOCK TABLES hold the session as an open transaction does.
    return current_tab == WorkspaceTab::Query && sessions.connected &&
           inside_user_transaction(sessions.transaction) && !sessions.connections.empty();
}

void DbClientApp::draw_transaction_indicator(vesk_ui::DrawContext& dc) {
    if (!shows_transaction() || transaction_rect.is_empty()) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    // A failed transaction is tinted with `accent_4`, an ordinary one with `accent_3`; the fill
    // uses that tone at alpha 40.
    const vesk_ui::Color tone = sessions.transaction.failed ? colors.accent_4 : colors.accent_3;
    p.fill_rounded_rect(transaction_rect, corner_radius(transaction_rect, 6),
                        vesk_ui::paint::with_alpha(tone, 40));
    const std::string label = transaction_label(sessions.transaction);
    // The label is centred vertically and kept 16 px narrower than the pill.
    const double h = dc.text.measure(label, 12).height;
    p.text(label, {transaction_rect.x0 + 10, transaction_rect.y0 + (transaction_rect.height() - h) / 2}, 12,
           tone, transaction_rect.width() - 16);
    // A button shows hovered while the pointer is over its rect.
    const auto state = [this](const vesk_ui::Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    // Hit areas are added in the same pass that paints each button, so they match what is drawn.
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
    // Opens only while the status is an error; its text is the panel's content.
    if (sessions.status.kind != SessionStatus::Kind::Error) return;
    error_panel_text.set_text(sessions.status.text);
    // The caret is placed at the start and focus is given to the text, so selection and copying
    // work immediately.
    error_panel_text.set_selection(vesk_ui::edit::Selection::at(0));
    error_panel_text.set_focus(true);
    layers.open(layer::ErrorPanel{});
    redraw_requested = true;
}

DbClientApp::ErrorPanelRects DbClientApp::error_panel_rects() const {
    // The panel is at most 640 × 360, with at least 20 px of margin, and centred. A 1000 × 800
    // root gives 640 × 360 at (180, 220).
    const double width = std::min(root_rect.width() - 40, 640.0);
    const double height = std::min(root_rect.height() - 40, 360.0);
    const double x0 = root_rect.x0 + (root_rect.width() - width) / 2;
    const double y0 = root_rect.y0 + (root_rect.height() - height) / 2;
    ErrorPanelRects rects;
    rects.panel = {x0, y0, x0 + width, y0 + height};
    // The text area sits 52 px below the top and 60 px above the bottom. Close is 76 × 32 in the
    // bottom-right corner, and Copy is 78 px wide, 10 px to its left.
    rects.text = {x0 + 20, y0 + 52, x0 + width - 20, y0 + height - 60};
    rects.close = {x0 + width - 96, y0 + height - 46, x0 + width - 20, y0 + height - 14};
    rects.copy = {x0 + width - 184, y0 + height - 46, x0 + width - 106, y0 + height - 14};
    return rects;
}

void DbClientApp::handle_error_panel_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // The panel is modal: every event is marked handled, whatever happens below.
    cx.handled = true;
    redraw_requested = true;
    const ErrorPanelRects rects = error_panel_rects();
    const auto close = [this] {
        layers.close<layer::ErrorPanel>();
        error_panel_text.set_focus(false);
    };
    if (const auto p = left_press_at(event)) {
        pointer = *p;
        if (rects.copy.contains(*p)) {
            // Copy takes the panel's full text, not just the selection; without a clipboard
            // nothing happens.
            if (cx.clipboard != nullptr) cx.clipboard->set_text(error_panel_text.text());
            return;
        }
        // A click on Close or anywhere outside the panel closes it.
        if (rects.close.contains(*p) || !rects.panel.contains(*p)) return close();
    }
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event);
        key && key->state == vesk_ui::KeyState::Pressed) {
        // Escape or primary+E closes the panel.
        if (key->key.is_named(NamedKey::Escape) || (key->mods.primary() && key->key.is_char('e')))
            return close();
    }
    // The text is read only: selecting and copying work, an edit is undone at once.
    const std::string shown = error_panel_text.text();
    error_panel_text.handle_event(event, cx);
    // When an event changed the text, the original is restored and the selection the event
    // produced is kept.
    if (error_panel_text.text() != shown) {
        const vesk_ui::edit::Selection selection = error_panel_text.selection();
        error_panel_text.set_text(shown);
        error_panel_text.set_selection(selection);
    }
}

void DbClientApp::draw_error_panel(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    // A scrim covers the whole window behind the panel.
    p.fill_rect(root_rect, colors.scrim);
    const ErrorPanelRects rects = error_panel_rects();
    p.fill_rounded_rect(rects.panel, corner_radius(rects.panel, 10),
                        vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(rects.panel), 10,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    p.text(std::string(failure_title(sessions)), {rects.panel.x0 + 20, rects.panel.y0 + 18}, 16,
           colors.accent_4);
    p.fill_rounded_rect(rects.text, corner_radius(rects.text, 6), colors.field);
    error_panel_text.draw(dc);
    const auto state = [this](const vesk_ui::Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, rects.copy, "Copy", vesk_ui::ButtonTone::Neutral,
                           state(rects.copy), 6, 12, p.transform());
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, rects.close, "Close", vesk_ui::ButtonTone::Neutral,
                           state(rects.close), 6, 12, p.transform());
    // A modal hit area over the whole root keeps clicks from reaching anything beneath.
    hits.add(root_rect, hit::ErrorPanel{}, vesk_ui::HitLayer::Modal);
}

}  // namespace db_client
