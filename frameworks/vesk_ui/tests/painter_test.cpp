// The painter: local coordinates through a translation and clip stack.
#include "vesk_ui/painter.h"

#include <gtest/gtest.h>

namespace vesk_ui {
namespace {

TEST(Painter, TranslatesLocalCoordinatesAndBalancesItsClips) {
    Scene scene;
    TextRenderer text;
    const Color ink = Color::white();
    {
        // The base transform shifts by (100, 10), so the local {0, 0, 10, 10} is recorded as {100,
        // 10, 110, 20}.
        Painter p(scene, text, Transform::translate(100, 10));
        p.fill_rect({0, 0, 10, 10}, ink);
        // Translations add up: (100, 10) plus (5, 7) gives (105, 17), which also moves the clip to
        // {105, 17, 155, 37}.
        p.push_translation(5, 7);
        p.push_clip({0, 0, 50, 20}, 0.5);
        p.line({1, 2}, {3, 4}, ink);
        p.text("Ag", {2, 3}, 12, ink);
        EXPECT_EQ(p.transform(), Transform::translate(105, 17));
        // Each pop undoes one push: this one closes the clip layer, the next removes the (5, 7)
        // translation without recording a command.
        p.pop();
        p.stroke_rect({0, 0, 1, 1}, ink);
        p.pop();
        p.fill_rounded_rect({1, 1, 2, 2}, 1, ink);
        EXPECT_EQ(p.depth(), 0u);
        // The painter's destructor closes this layer, giving the last PopLayer and leaving no
        // layer open.
        p.push_clip({0, 0, 5, 5});  // left open: the painter closes it
    }
    const auto& commands = scene.commands();
    // Nine commands: pushed translations record nothing, only the two clips and their pops do.
    ASSERT_EQ(commands.size(), 9u);
    EXPECT_EQ(std::get<cmd::FillRect>(commands[0]).rect, (Rect{100, 10, 110, 20}));
    const auto& layer = std::get<cmd::PushLayer>(commands[1]);
    EXPECT_EQ(layer.clip, (Rect{105, 17, 155, 37}));
    EXPECT_EQ(layer.alpha, 0.5);
    const auto& line = std::get<cmd::Line>(commands[2]);
    EXPECT_EQ(line.from, (Point{106, 19}));
    EXPECT_EQ(line.to, (Point{108, 21}));
    EXPECT_EQ(std::get<cmd::Text>(commands[3]).origin, (Point{107, 20}));
    EXPECT_TRUE(std::holds_alternative<cmd::PopLayer>(commands[4]));
    EXPECT_EQ(std::get<cmd::StrokeRect>(commands[5]).rect, (Rect{105, 17, 106, 18}));
    EXPECT_EQ(std::get<cmd::FillRoundedRect>(commands[6]).rect, (Rect{101, 11, 102, 12}));
    EXPECT_TRUE(std::holds_alternative<cmd::PushLayer>(commands[7]));
    EXPECT_TRUE(std::holds_alternative<cmd::PopLayer>(commands[8]));
    EXPECT_EQ(scene.open_layers(), 0);
}

}  // namespace
}  // namespace vesk_ui
