// Completion in the SQL editor: the popup's keys, opening it on request or by itself while typing, keeping
// it in step with the text, inserting the chosen name, and its place in the accessibility tree. The popup is
// not a modal layer: every event it does not use goes on to the editor as if it were not there.

#include <algorithm>
#include <cctype>

#include "app/db_client_app.h"
#include "db/sql_completion.h"

namespace db_client {

namespace {

using vesk_ui::NamedKey;

// Ctrl+Space, or Alt+/ where an input method keeps Ctrl+Space for itself.
bool asks_for_completion(const vesk_ui::KeyEvent& key) {
    const vesk_ui::Modifiers& m = key.mods;
    if (key.key.is_named(NamedKey::Space)) return m.primary() && !m.alt && !m.shift;
    return key.key.text == "/" && m.alt && !m.primary() && !m.super;
}

bool is_word_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

bool same_word_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

Engine DbClientApp::completion_engine() const {
    const ConnectionRecord* record = sessions.active_record();
    if (record == nullptr || record->is_sample) return Engine::Sqlite;
    return record->engine;
}

bool DbClientApp::completion_reachable() const {
    return current_tab == WorkspaceTab::Query && !sessions.connections.empty() &&
           top_modal() == ModalLayer::None && query_editor.focus().value_or(false);
}

std::vector<CompletionCandidate> DbClientApp::completion_at_caret(CompletionContext& context) const {
    const std::string& text = query_editor.editor.text();
    const std::size_t caret = query_editor.editor.input().selection().caret;
    context = find_completion_context(text, caret, completion_engine());
    return completion_candidates(context, sessions.catalog, completion_engine());
}

void DbClientApp::show_completion(bool requested) {
    CompletionContext context;
    std::vector<CompletionCandidate> candidates = completion_at_caret(context);
    const bool by_itself_ok = context.expect == CompletionExpect::Relation ||
                              context.expect == CompletionExpect::ColumnOf ||
                              context.expect == CompletionExpect::Columns;
    if (candidates.empty() || (!requested && !by_itself_ok)) {
        completion.close();
        return;
    }
    completion_begin = context.replace_begin;
    const vesk_ui::Rect caret = query_editor.editor.input().caret_rect();
    if (completion.is_open()) {
        completion.refilter(std::move(candidates), caret, root_rect);
        if (requested) completion.set_requested(true);
    } else {
        completion.open(std::move(candidates), caret, root_rect);
        completion.set_requested(requested);
    }
    redraw_requested = true;
}

bool DbClientApp::route_completion_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    if (!completion_reachable()) {
        if (completion.is_open()) completion.close();
        return false;
    }
    const auto take = [&] {
        cx.handled = true;
        redraw_requested = true;
        return true;
    };
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event)) {
        if (key->state != vesk_ui::KeyState::Pressed) return false;
        if (asks_for_completion(*key)) {
            query_editor.editor.clear_selection_anchor();
            show_completion(true);
            return take();
        }
        if (!completion.is_open() || !key->mods.none()) return false;
        const vesk_ui::Key& k = key->key;
        if (k.is_named(NamedKey::ArrowDown) || k.is_named(NamedKey::ArrowUp)) {
            completion.move_choice(k.is_named(NamedKey::ArrowDown) ? 1 : -1);
        } else if (k.is_named(NamedKey::PageDown) || k.is_named(NamedKey::PageUp)) {
            const int page = static_cast<int>(CompletionPopup::kVisibleRows);
            completion.move_choice(k.is_named(NamedKey::PageDown) ? page : -page);
        } else if (k.is_named(NamedKey::Enter) && !enter_accepts_completion()) {
            // The person meant a new line: the list stands aside and the editor takes the Enter.
            completion.close();
            redraw_requested = true;
            return false;
        } else if (k.is_named(NamedKey::Enter) || k.is_named(NamedKey::Tab)) {
            insert_completion(completion.chosen());
        } else if (k.is_named(NamedKey::Escape)) {
            completion.close();
        } else {
            return false;
        }
        return take();
    }
    if (!completion.is_open()) return false;
    if (const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event)) {
        const vesk_ui::Point p{button->position.x / button->scale, button->position.y / button->scale};
        if (!completion.rect().contains(p)) {
            if (button->state == vesk_ui::KeyState::Pressed) completion.close();
            return false;
        }
        if (button->state == vesk_ui::KeyState::Pressed && button->button == vesk_ui::PointerButton::Left) {
            if (const auto row = completion.row_at(p)) insert_completion(*row);
        }
        return take();
    }
    if (const auto* wheel = std::get_if<vesk_ui::WheelEvent>(&event)) {
        const vesk_ui::Point p{wheel->position.x / wheel->scale, wheel->position.y / wheel->scale};
        if (!completion.rect().contains(p)) return false;
        completion.scroll(wheel->dy > 0 ? 1 : -1);
        return take();
    }
    return false;
}

void DbClientApp::follow_editor_event(const vesk_ui::Event& event, bool edited) {
    if (!completion_reachable()) {
        completion.close();
        return;
    }
    if (completion.is_open()) {
        // Typing goes on filtering; a caret moved off the word, or a word that no longer matches, closes it.
        CompletionContext context;
        std::vector<CompletionCandidate> candidates = completion_at_caret(context);
        if (candidates.empty() || context.replace_begin != completion_begin) {
            completion.close();
        } else {
            completion.refilter(std::move(candidates), query_editor.editor.input().caret_rect(), root_rect);
        }
        redraw_requested = true;
        return;
    }
    // By itself: after a "." that follows a known relation or alias, and at the second letter of a name.
    const auto* typed = std::get_if<vesk_ui::TextInputEvent>(&event);
    if (!edited || typed == nullptr || typed->text.empty()) return;
    const std::string& text = query_editor.editor.text();
    const std::size_t caret = query_editor.editor.input().selection().caret;
    if (typed->text == ".") {
        CompletionContext context;
        const std::vector<CompletionCandidate> candidates = completion_at_caret(context);
        const bool known = context.expect == CompletionExpect::ColumnOf ||
                           (context.expect == CompletionExpect::Relation && !context.schema.empty());
        if (known && !candidates.empty()) show_completion(false);
        return;
    }
    // Cheap test first, so a keystroke elsewhere costs nothing: exactly two word bytes before the caret.
    const bool second_letter = caret >= 2 && caret <= text.size() && is_word_byte(text[caret - 1]) &&
                               is_word_byte(text[caret - 2]) &&
                               (caret == 2 || !is_word_byte(text[caret - 3]));
    if (second_letter && !std::isdigit(static_cast<unsigned char>(text[caret - 2]))) show_completion(false);
}

bool DbClientApp::enter_accepts_completion() const {
    // A list that came up by itself while typing is only a suggestion until the person moves in it, and a
    // word already typed out in full has nothing left to complete: in both cases Enter ends the line.
    if (!completion.requested() && !completion.navigated()) return false;
    const CompletionCandidate* chosen = completion.chosen_candidate();
    if (chosen == nullptr) return false;
    const std::string& text = query_editor.editor.text();
    const std::size_t caret = query_editor.editor.input().selection().caret;
    if (completion_begin > caret || caret > text.size()) return true;
    const std::string_view typed = std::string_view(text).substr(completion_begin, caret - completion_begin);
    return !same_word_ignoring_case(typed, chosen->insert_text) &&
           !same_word_ignoring_case(typed, chosen->name);
}

bool DbClientApp::insert_completion(std::size_t index) {
    if (index >= completion.candidates().size()) return false;
    const std::string insert = completion.candidates()[index].insert_text;
    // The word as it stands now (the text may have changed since the list was made).
    CompletionContext context;
    const std::string& text = query_editor.editor.text();
    context =
        find_completion_context(text, query_editor.editor.input().selection().caret, completion_engine());
    completion.close();
    if (context.expect == CompletionExpect::Nothing) return false;
    query_editor.editor.replace_range(context.replace_begin, context.replace_end, insert);
    redraw_requested = true;
    return true;
}

void DbClientApp::keep_completion_in_step() {
    if (completion.is_open() && !completion_reachable()) completion.close();
}

bool DbClientApp::perform_completion_action(std::string_view id, vesk_ui::SemanticActionKind kind) {
    if (!completion.is_open() || !id.starts_with(kCompletionListId) ||
        id.size() <= kCompletionListId.size() + 1 || id[kCompletionListId.size()] != '.')
        return false;
    const std::string_view index = id.substr(kCompletionListId.size() + 1);
    for (std::size_t i = 0; i < completion.candidates().size(); ++i) {
        if (index != std::to_string(i)) continue;
        if (kind == vesk_ui::SemanticActionKind::Focus) {
            completion.choose(i);
            redraw_requested = true;
            return true;
        }
        return kind == vesk_ui::SemanticActionKind::Activate && insert_completion(i);
    }
    return false;
}

}  // namespace db_client
