// Contrast of the status strip's inks: every colour a status kind uses reads at WCAG AA (4.5:1) on the
// strip's ground in the light and the dark theme, and a colour that already reads is left alone.
#include "views/contrast.h"

#include <gtest/gtest.h>

#include "vesk_ui/theme.h"

namespace db_client {
namespace {

TEST(Contrast, RatioMatchesTheKnownExtremes) {
    EXPECT_NEAR(contrast_ratio(vesk_ui::Color::hex(0x000000), vesk_ui::Color::hex(0xffffff)), 21.0, 1e-6);
    EXPECT_NEAR(contrast_ratio(vesk_ui::Color::hex(0x777777), vesk_ui::Color::hex(0x777777)), 1.0, 1e-9);
    // #767676 on white is the well-known lightest grey that still passes AA.
    EXPECT_GE(contrast_ratio(vesk_ui::Color::hex(0x767676), vesk_ui::Color::hex(0xffffff)), 4.5);
    EXPECT_LT(contrast_ratio(vesk_ui::Color::hex(0x777777), vesk_ui::Color::hex(0xffffff)), 4.5);
}

TEST(Contrast, EveryStatusInkReadsOnTheStripInBothThemes) {
    struct Case {
        const char* name;
        vesk_ui::Theme theme;
    };
    const Case themes[] = {{"light", vesk_ui::Theme::light()}, {"dark", vesk_ui::Theme::dark()}};
    using Role = vesk_ui::Color vesk_ui::Colors::*;
    const Role roles[] = {&vesk_ui::Colors::text_muted, &vesk_ui::Colors::primary, &vesk_ui::Colors::accent_2,
                          &vesk_ui::Colors::accent_4};
    int raised = 0;
    for (const Case& c : themes) {
        SCOPED_TRACE(c.name);
        const vesk_ui::Colors& colors = c.theme.colors;
        for (const Role role : roles) {
            const vesk_ui::Color raw = colors.*role;
            const vesk_ui::Color ink = readable_ink(raw, colors.surface, colors.text);
            EXPECT_GE(contrast_ratio(ink, colors.surface), kReadableContrast);
            if (contrast_ratio(raw, colors.surface) >= kReadableContrast) {
                EXPECT_EQ(ink, raw) << "a colour that reads is kept";
            } else {
                ++raised;
                EXPECT_NE(ink, colors.text) << "the kind's colour is kept in part";
            }
        }
    }
    EXPECT_GT(raised, 0) << "some theme colour needed raising, or this test checks nothing new";
}

}  // namespace
}  // namespace db_client
