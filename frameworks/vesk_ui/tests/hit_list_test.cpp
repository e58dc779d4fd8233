// Hit rectangles in paint order: topmost-first resolution and modal layers.
#include "vesk_ui/hit_list.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk_ui {
namespace {

TEST(HitList, ResolvesTopmostFirstAndModalLayersBlockWhatLiesBeneath) {
    HitList<std::string> hits;
    hits.add({0, 0, 100, 100}, "panel");
    hits.add({10, 10, 30, 30}, "button");
    hits.add({20, 20, 20, 60}, "empty");  // an empty rectangle hits nothing
    hits.add({50, 0, 100, 100}, "card", HitLayer::Modal);
    hits.add({60, 10, 80, 30}, "card button");

    struct Case {
        Point at;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{15, 15}, "button"},       // above the panel
        {{5, 50}, "panel"},         // only the panel there
        {{55, 50}, "card"},         // the modal card blocks the panel beneath
        {{70, 20}, "card button"},  // what lies above the card still takes it
        {{150, 50}, std::nullopt},  // outside everything
        {{30, 15}, "panel"},        // right edges are open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(hits.target_at(c.at), c.expected);
    }
    EXPECT_EQ(hits.entries().size(), 4u);
    ASSERT_NE(hits.modal_layer(), nullptr);
    EXPECT_EQ(hits.modal_layer()->target, "card");

    hits.clear();
    EXPECT_EQ(hits.target_at({15, 15}), std::nullopt);
    EXPECT_EQ(hits.modal_layer(), nullptr);
}

}  // namespace
}  // namespace vesk_ui
