// The path of one edit between the code editor and the document, in texts of 5,000 and 50,000 lines: a
// keystroke (the edit, its splice into the document, the relayout of its block and the draw of the visible
// lines) and an incoming remote splice (a collaborator's change applied to the document, replayed in the
// editor, drawn). Both should cost the same whatever the text's length; the "allocs" counter is the heap
// allocations per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "crdt/document.h"
#include "sql_lines.h"
#include "vesk_ui/clipboard.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget/code_editor.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace vesk_ui;

using editor_bench::sql_text;

struct Fixture {
    TextRenderer renderer;
    Theme theme = Theme::light();
    MemoryClipboard clipboard;
    crdt::Document document;
    crdt::ObjId text_object;
    CodeEditor editor =
        CodeEditor::local().with_language(widget::code_editor::Language::Sql, 13.5).with_id("sql-editor");
    Rect rect{0, 0, 1000, 600};

    explicit Fixture(int lines) {
        text_object = *document.put_object(crdt::kRoot, "sql", crdt::ObjType::Text);
        const std::string text = sql_text(lines);
        (void)document.splice_text(text_object, 0, 0, text);
        (void)document.commit();
        document.drop_history();
        editor.input().set_renderer(&renderer);
        editor.set_rect(rect);
        editor.set_focus(true);
        editor.bind_text(document, text_object);
        // The caret in the middle of the text, scrolled into view.
        editor.input().set_selection(edit::Selection::at(text.size() / 2));
        editor.input().scroll_caret_into_view();
        frame();
    }
    EventContext context() {
        EventContext cx;
        cx.text = &renderer;
        cx.theme = &theme;
        cx.clipboard = &clipboard;
        return cx;
    }
    void frame() {
        EventContext cx = context();
        if (editor.needs_commit()) editor.commit(cx);
        Scene scene;
        DrawContext dc{scene, rect, renderer, theme};
        editor.draw_embedded(dc);
        benchmark::DoNotOptimize(scene.hash());
    }
};

// Types a character and deletes it again in turn, so the text keeps its size; the document commits as the
// workspace does after a group of keystrokes.
void BM_Keystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    bool insert = true;
    std::size_t iterations = 0;
    const std::size_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        EventContext cx = f.context();
        if (insert) {
            f.editor.handle_event(TextInputEvent{"x"}, cx);
        } else {
            f.editor.handle_event(KeyEvent{Key::named_key(NamedKey::Backspace), KeyState::Pressed, {}, false},
                                  cx);
        }
        insert = !insert;
        f.frame();
        if (++iterations % 32 == 0) (void)f.document.commit();
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - allocations_before) /
                           static_cast<double>(std::max<std::size_t>(iterations, 1)));
    f.frame();
    if (f.document.text(f.text_object) != f.editor.text()) state.SkipWithError("the document differs");
    state.SetLabel(std::to_string(f.editor.text().size()) + " bytes");
}
BENCHMARK(BM_Keystroke)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A collaborator inserts and removes a character in turn near the middle of the text (another replica's
// change, made outside the timing); this window applies it, the editor replays the patch and draws.
void BM_RemoteSplice(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    auto snapshot = f.document.snapshot();
    auto loaded = crdt::Document::from_snapshot(*snapshot);
    crdt::Document& remote = *loaded;
    const std::size_t middle = remote.length(f.text_object) / 2 + 7;
    bool insert = true;
    std::size_t iterations = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (insert) {
            (void)remote.splice_text(f.text_object, middle, 0, "y");
        } else {
            (void)remote.splice_text(f.text_object, middle, 1, "");
        }
        insert = !insert;
        (void)remote.commit();
        // The change just made (a replica that dropped its history keeps none to hand on).
        std::vector<crdt::Change> changes{remote.changes().back()};
        const std::size_t before = g_allocations.load();
        state.ResumeTiming();

        (void)f.document.apply_changes(std::move(changes));
        f.editor.pull();
        f.frame();

        state.PauseTiming();
        allocations += g_allocations.load() - before;
        ++iterations;
        state.ResumeTiming();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) /
                                                  static_cast<double>(std::max<std::size_t>(iterations, 1)));
    if (remote.text(f.text_object) != f.document.text(f.text_object))
        state.SkipWithError("the document missed a change");
    if (remote.text(f.text_object) != f.editor.text()) state.SkipWithError("the editor missed a splice");
    state.SetLabel(std::to_string(f.editor.text().size()) + " bytes");
}
BENCHMARK(BM_RemoteSplice)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
