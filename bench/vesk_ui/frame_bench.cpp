// A full 1280x800 frame with 300 text runs and 200 rectangles: recorded into a Scene and rasterised with
// cairo, with the text renderer's cache warm (the steady state of a redraw) and cold (every text shaped
// again).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vesk_ui/render/raster.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace {

using namespace vesk_ui;

// Rectangles are laid 10 to a row, 128 px apart and 40 px tall, so the 200 fill 20 rows of 40 px,
// exactly the 800 px height; texts go 6 to a row, 15.8 px apart, so the 300 fill 50 rows ending
// near y = 780.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kTexts = 300;
constexpr int kRects = 200;

// Six consecutive texts share a row number, and `generation` shifts only the value suffix, so two
// generations give strings that differ for every index; for example i = 7, generation 0 gives "row
// 1 · value 55433".
std::vector<std::string> cell_texts(int generation) {
    std::vector<std::string> texts;
    texts.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
        texts.push_back("row " + std::to_string(i / 6) + " · value " + std::to_string(i * 7919 + generation));
    }
    return texts;
}

// The scene is cleared first, so one Scene can be reused across iterations without commands piling
// up; even rectangles are translucent fills, odd ones rounded chips inset by 4 px.
void record_frame(Scene& scene, const TextRenderer& text, const Theme& theme,
                  const std::vector<std::string>& texts) {
    const Colors& c = theme.colors;
    scene.clear();
    scene.fill_rect({0, 0, kWidth, kHeight}, c.surface);
    for (int i = 0; i < kRects; ++i) {
        // For i = 13: x = 3 * 128 = 384, y = 1 * 40 = 40, and since 13 is odd the rounded
        // rectangle is {388, 44, 504, 72}.
        const double x = (i % 10) * 128.0;
        const double y = (i / 10) * 40.0;
        if (i % 2 == 0) {
            scene.fill_rect({x, y, x + 124, y + 36}, paint::with_alpha(c.tint, 8));
        } else {
            scene.fill_rounded_rect({x + 4, y + 4, x + 120, y + 32}, 6, c.chip);
        }
    }
    for (int i = 0; i < kTexts; ++i) {
        // For i = 13: x = 8 + 1 * 212 = 220, y = 6 + 2 * 15.8 = 37.6; each text is limited to 200
        // px wide.
        const double x = 8 + (i % 6) * 212.0;
        const double y = 6 + (i / 6) * 15.8;
        text.draw_text(scene, texts[static_cast<std::size_t>(i)], {x, y}, 12, c.text, 200.0);
    }
}

void BM_FullFrameCachedText(benchmark::State& state) {
    TextRenderer text;
    const Theme theme = Theme::light();
    const auto texts = cell_texts(0);
    Scene scene;
    // This untimed recording shapes every text once, so even the first timed iteration finds the
    // text cache warm.
    record_frame(scene, text, theme, texts);  // warm the cache
    // One 32-bit word per pixel; rasterize_into gets it as bytes with a row stride of 1280 * 4 =
    // 5120.
    render::Image image{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight)};
    for (auto _ : state) {
        record_frame(scene, text, theme, texts);
        render::rasterize_into(
            scene, {reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight, kWidth * 4}, 1.0,
            theme.colors.surface);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_FullFrameCachedText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FullFrameUncachedText(benchmark::State& state) {
    TextRenderer text;
    const Theme theme = Theme::light();
    const auto texts = cell_texts(0);
    Scene scene;
    render::Image image{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight)};
    for (auto _ : state) {
        // Emptying the cache every iteration makes each of the 300 texts be shaped again inside
        // the timing.
        text.clear_cache();
        record_frame(scene, text, theme, texts);
        render::rasterize_into(
            scene, {reinterpret_cast<std::uint8_t*>(image.pixels.data()), kWidth, kHeight, kWidth * 4}, 1.0,
            theme.colors.surface);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_FullFrameUncachedText)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What a frame costs when nothing changed: recording and hashing only, no rasterising (the loop skips it).
void BM_RecordOnlyCachedText(benchmark::State& state) {
    TextRenderer text;
    const Theme theme = Theme::light();
    const auto texts = cell_texts(0);
    Scene scene;
    record_frame(scene, text, theme, texts);
    // Rasterising is left out of the loop, so only recording and the scene hash are measured.
    for (auto _ : state) {
        record_frame(scene, text, theme, texts);
        benchmark::DoNotOptimize(scene.hash());
    }
}
BENCHMARK(BM_RecordOnlyCachedText)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
