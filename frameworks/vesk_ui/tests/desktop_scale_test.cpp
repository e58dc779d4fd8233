// The desktop's scale from VESK_UI_SCALE, GDK_SCALE and the X resources' Xft.dpi.
#include <gtest/gtest.h>

#include "platform/desktop_scale.h"

namespace vesk_ui {
namespace {

// The cases show the lookup order: VESK_UI_SCALE, then GDK_SCALE, then Xft.dpi, then 1. A value
// that does not parse or is out of range is skipped rather than ending the lookup. The pairs 192 →
// 2 and 144 → 1.5 give scale = dpi / 96.
TEST(DesktopScale, FollowsOurSettingThenGtksThenXftDpi) {
    using S = std::optional<std::string>;
    struct Case {
        const char* name;
        ScaleSettings settings;
        double expected;
    };
    const Case cases[] = {
        {"nothing set", {}, 1},
        {"Xft.dpi 192", {S(), S(), S("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n")}, 2},
        {"Xft.dpi 144", {S(), S(), S("Xft.dpi: 144")}, 1.5},
        {"the last Xft.dpi wins", {S(), S(), S("Xft.dpi: 96\nXft.dpi: 192\n")}, 2},
        {"a resource named like it", {S(), S(), S("Xft.dpiX: 192\n*Xft.dpi: 192\n")}, 1},
        {"resources without Xft.dpi", {S(), S(), S("Xcursor.size: 24\n")}, 1},
        {"an unreadable Xft.dpi", {S(), S(), S("Xft.dpi: lots\n")}, 1},
        {"GDK_SCALE", {S(), S("2"), S()}, 2},
        {"GDK_SCALE over Xft.dpi", {S(), S("1"), S("Xft.dpi: 192")}, 1},
        {"a GDK_SCALE out of range", {S(), S("9"), S("Xft.dpi: 144")}, 1.5},
        {"VESK_UI_SCALE over both", {S("1.25"), S("2"), S("Xft.dpi: 192")}, 1.25},
        {"a VESK_UI_SCALE that is no number", {S("big"), S("2"), S()}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(desktop_scale(c.settings), c.expected) << c.name;
    }
}

// Surrounding spaces are allowed but trailing text is not. Values below 0.5 or above 4 are
// rejected. A dpi of zero gives no value.
TEST(DesktopScale, ParsesOnlyScalesFromHalfToFour) {
    EXPECT_EQ(parse_scale("1.5"), 1.5);
    EXPECT_EQ(parse_scale(" 2 "), 2.0);
    EXPECT_EQ(parse_scale("0.4"), std::nullopt);
    EXPECT_EQ(parse_scale("4.5"), std::nullopt);
    EXPECT_EQ(parse_scale("2x"), std::nullopt);
    EXPECT_EQ(parse_scale(""), std::nullopt);
    EXPECT_EQ(xft_dpi("Xft.dpi:\t120\n"), 120.0);
    EXPECT_EQ(xft_dpi("Xft.dpi: 0\n"), std::nullopt);
}

}  // namespace
}  // namespace vesk_ui
