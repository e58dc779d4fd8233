// One keystroke in the SQL editor holding a 5,000-line text: the edit, the relayout of the touched block,
// and the draw of the visible lines into a fresh scene, as one frame does after a key press.
#include <benchmark/benchmark.h>

#include <string>

#include "sql_lines.h"
#include "vesk_ui/clipboard.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget/code_editor.h"

namespace {

using namespace vesk_ui;

using editor_bench::sql_text;

struct Bench {
    TextRenderer renderer;
    Theme theme = Theme::light();
    MemoryClipboard clipboard;
    CodeEditor editor =
        CodeEditor::local().with_language(widget::code_editor::Language::Sql, 13.5).with_id("sql-editor");
    Rect rect{0, 0, 1000, 600};

    EventContext context() {
        EventContext cx;
        cx.text = &renderer;
        cx.theme = &theme;
        cx.clipboard = &clipboard;
        return cx;
    }
    void frame() {
        Scene scene;
        DrawContext dc{scene, rect, renderer, theme};
        editor.draw_embedded(dc);
        benchmark::DoNotOptimize(scene.hash());
    }
};

// Types a character and deletes it again in turn, so the text stays the same size across iterations.
void BM_KeystrokeIn5000LineSql(benchmark::State& state) {
    Bench b;
    b.editor.input().set_renderer(&b.renderer);
    b.editor.set_rect(b.rect);
    b.editor.set_focus(true);
    const std::string text = sql_text(5000);
    b.editor.input().set_text(text);
    b.editor.input().set_selection(edit::Selection::at(text.size() / 2));
    b.frame();
    bool insert = true;
    for (auto _ : state) {
        EventContext cx = b.context();
        if (insert) {
            b.editor.handle_event(TextInputEvent{"x"}, cx);
        } else {
            b.editor.handle_event(KeyEvent{Key::named_key(NamedKey::Backspace), KeyState::Pressed, {}, false},
                                  cx);
        }
        insert = !insert;
        b.frame();
    }
    state.SetLabel(std::to_string(b.editor.text().size()) + " bytes");
}
BENCHMARK(BM_KeystrokeIn5000LineSql)->Unit(benchmark::kMicrosecond);

// Pasting a megabyte and drawing the first frame after it.
void BM_PasteOneMegabyte(benchmark::State& state) {
    Bench b;
    b.editor.input().set_renderer(&b.renderer);
    b.editor.set_rect(b.rect);
    b.editor.set_focus(true);
    std::string big = sql_text(1);
    while (big.size() < (1u << 20)) big += sql_text(64);
    b.clipboard.set_text(big);
    for (auto _ : state) {
        b.editor.input().set_text("");
        EventContext cx = b.context();
        b.editor.handle_event(
            KeyEvent{Key::character("v"), KeyState::Pressed, {true, false, false, false}, false}, cx);
        b.frame();
    }
}
BENCHMARK(BM_PasteOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
