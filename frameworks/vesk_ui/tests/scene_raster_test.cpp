// Recorded scenes rasterise to the expected pixels; the scene hash tells equal frames from changed ones.
#include <gtest/gtest.h>

#include "vesk_ui/render/raster.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"

namespace vesk_ui {
namespace {

struct Rgb {
    int r, g, b;
};

// Unpacks a packed pixel, taking red from bits 16–23, green from bits 8–15 and blue from bits 0–7;
// any higher bits are masked away. For example 0x336699 gives {0x33, 0x66, 0x99}.
Rgb rgb_at(const render::Image& image, int x, int y) {
    const std::uint32_t p = image.at(x, y);
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
            static_cast<int>(p & 0xff)};
}

// Checks each channel separately within the tolerance, so a tolerance of 0 demands an exact match;
// `where` labels the failing probe in the message.
void expect_rgb_near(Rgb actual, Rgb expected, int tolerance, const char* where) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

// Counts the pixels in the area that differ from the background in any channel. The rectangle's
// edges are cut to integers and x1/y1 are exclusive, so an empty or inverted area gives 0. The
// area must lie inside the image, because every pixel in it is read with `at`.
int count_non_background(const render::Image& image, const Rect& area, Rgb background) {
    int n = 0;
    for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y) {
        for (int x = static_cast<int>(area.x0); x < static_cast<int>(area.x1); ++x) {
            const Rgb c = rgb_at(image, x, y);
            if (c.r != background.r || c.g != background.g || c.b != background.b) ++n;
        }
    }
    return n;
}

// Coordinates are logical and get multiplied by the scale. At scale 2 the fill 10..30 covers
// pixels 20..59, so the probe at 30 * 2 = 60 must already be background.
TEST(SceneRaster, FillCoversExactlyItsRectangleAtEveryScale) {
    for (double scale : {1.0, 2.0}) {
        Scene scene;
        scene.fill_rect({10, 10, 30, 20}, Color::hex(0x336699));
        const auto image = render::rasterize(scene, static_cast<int>(40 * scale),
                                             static_cast<int>(30 * scale), scale, Color::white());
        expect_rgb_near(rgb_at(image, static_cast<int>(15 * scale), static_cast<int>(15 * scale)),
                        {0x33, 0x66, 0x99}, 0, "inside");
        expect_rgb_near(rgb_at(image, static_cast<int>(9 * scale), static_cast<int>(15 * scale)),
                        {255, 255, 255}, 0, "left of it");
        expect_rgb_near(rgb_at(image, static_cast<int>(30 * scale), static_cast<int>(15 * scale)),
                        {255, 255, 255}, 0, "right edge is exclusive");
        expect_rgb_near(rgb_at(image, static_cast<int>(15 * scale), static_cast<int>(20 * scale)),
                        {255, 255, 255}, 0, "bottom edge is exclusive");
    }
}

TEST(SceneRaster, ClipLayerCutsTextAtTheClipEdge) {
    TextRenderer text;
    Scene scene;
    const Rect clip{0, 0, 60, 40};
    // Opacity 1 with a clip rectangle: everything drawn before pop_layer is cut to 0..60 × 0..40.
    scene.push_layer(1.0, clip);
    text.draw_text(scene, "WWWWWWWWWWWWWWWW", {4, 8}, 16, Color::black());
    scene.pop_layer();
    const auto image = render::rasterize(scene, 200, 40, 1, Color::white());
    // Sixteen wide glyphs at size 16 run well past x = 60, so more than 50 dark pixels inside and
    // none outside shows the clip actually cut the text.
    EXPECT_GT(count_non_background(image, clip, {255, 255, 255}), 50) << "text is drawn inside the clip";
    EXPECT_EQ(count_non_background(image, {60, 0, 200, 40}, {255, 255, 255}), 0)
        << "nothing leaks past the clip";

    // Without the layer the same text does reach past x = 60.
    Scene unclipped;
    text.draw_text(unclipped, "WWWWWWWWWWWWWWWW", {4, 8}, 16, Color::black());
    const auto whole = render::rasterize(unclipped, 200, 40, 1, Color::white());
    EXPECT_GT(count_non_background(whole, {60, 0, 200, 40}, {255, 255, 255}), 50);
}

// With group alpha the two fills are flattened first and blended once, so every red pixel is 255,
// 255 × 0.5 ≈ 128, 128 over white. Blending each fill on its own would leave the overlap at about
// 255, 64, 64. Tolerance 1 absorbs the 127.5 rounding.
TEST(SceneRaster, AlphaLayerBlendsItsContentOnce) {
    Scene scene;
    scene.push_layer(0.5);
    // Two overlapping opaque fills inside one half-alpha layer: the overlap must not get darker (group
    // alpha).
    scene.fill_rect({0, 0, 20, 20}, Color::hex(0xff0000));
    scene.fill_rect({10, 0, 30, 20}, Color::hex(0xff0000));
    scene.pop_layer();
    const auto image = render::rasterize(scene, 40, 20, 1, Color::white());
    expect_rgb_near(rgb_at(image, 5, 10), {255, 128, 128}, 1, "single fill");
    expect_rgb_near(rgb_at(image, 15, 10), {255, 128, 128}, 1, "overlap of two fills in one layer");
    expect_rgb_near(rgb_at(image, 35, 10), {255, 255, 255}, 0, "outside");
}

TEST(SceneRaster, RoundedRectClampsRadiusAndLeavesCornersOpen) {
    Scene scene;
    // On a 40 × 20 rectangle the radius clamps to half the height, 10. The corner pixel (0, 0)
    // then lies outside the left cap's circle centred at (10, 10).
    scene.fill_rounded_rect({0, 0, 40, 20}, 100, Color::black());  // radius clamps to 10: a stadium
    const auto image = render::rasterize(scene, 40, 20, 1, Color::white());
    expect_rgb_near(rgb_at(image, 0, 0), {255, 255, 255}, 0, "corner stays open");
    expect_rgb_near(rgb_at(image, 20, 10), {0, 0, 0}, 0, "centre is filled");
    // Pixel column 1 sits on the antialiased rim of the cap, hence the wide tolerance.
    expect_rgb_near(rgb_at(image, 1, 10), {0, 0, 0}, 60, "left cap reaches the edge");
}

TEST(SceneRaster, LineHasRoundCaps) {
    Scene scene;
    // A width of 6 gives round caps of radius 3, which reach back to x = 7, so x = 8 is inside the
    // stroke. The row y = 13 is the centre 10 plus the half-width 3, on the stroke's outer edge.
    scene.line({10, 10}, {30, 10}, Color::black(), 6);
    const auto image = render::rasterize(scene, 40, 20, 1, Color::white());
    expect_rgb_near(rgb_at(image, 8, 10), {0, 0, 0}, 10, "the cap extends past the end point");
    expect_rgb_near(rgb_at(image, 20, 13), {255, 255, 255}, 10, "half the width below the line is outside");
}

TEST(SceneHash, EqualScenesHashEqualAndAnyChangeShows) {
    TextRenderer text;
    // Builds the same scene each time, so two hashes differ only through the argument changed:
    // fill colour, text or layer alpha.
    auto record = [&](Color fill, const char* label, double alpha) {
        Scene s;
        s.fill_rect({0, 0, 10, 10}, fill);
        s.push_layer(alpha, Rect{0, 0, 5, 5});
        text.draw_text(s, label, {1, 1}, 12, Color::black());
        s.pop_layer();
        return s.hash();
    };
    const auto base = record(Color::white(), "a", 1.0);
    EXPECT_EQ(base, record(Color::white(), "a", 1.0));
    EXPECT_NE(base, record(Color::black(), "a", 1.0));
    EXPECT_NE(base, record(Color::white(), "b", 1.0));
    EXPECT_NE(base, record(Color::white(), "a", 0.5));
}

TEST(ScenePng, WrittenScreenshotReadsBackIdentically) {
    Scene scene;
    scene.fill_rect({0, 0, 8, 8}, Color::hex(0x102030));
    scene.fill_rect({8, 0, 16, 8}, Color::hex(0xa0b0c0));
    const auto image = render::rasterize(scene, 16, 8, 1, Color::white());
    // Uses a fixed file name in the system temp directory; it is removed again after the
    // read-back.
    const auto path = std::filesystem::temp_directory_path() / "vesk_ui_png_roundtrip.png";
    ASSERT_TRUE(render::write_png(image, path));
    auto back = render::read_png(path);
    ASSERT_TRUE(back.has_value());
    // PNG is lossless, so the decoded pixels must equal the rasterised ones exactly.
    EXPECT_EQ(back->pixels, image.pixels);
    std::filesystem::remove(path);
    // A directory that does not exist makes write_png return false rather than throw.
    EXPECT_FALSE(render::write_png(image, "/nonexistent-dir/x.png"));
}

}  // namespace
}  // namespace vesk_ui
