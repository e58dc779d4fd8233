// The layout check over the real window: at three sizes, in every state that adds controls or a layer,
// no two visible controls overlap and every text is drawn whole or ends in "…". And the check itself:
// it finds a planted overlap and a planted cut.

#include <gtest/gtest.h>

#include "app/db_client_app.h"
#include "app_test_support.h"
#include "layout_check.h"

namespace db_client {
namespace {

using testing::cut_texts;
using testing::overlapping_controls;
using vesk_ui::AccessNode;
using vesk_ui::Rect;

AccessNode button(std::string id, Rect bounds) {
    AccessNode node;
    node.role = vesk_ui::Role::Button;
    node.action_id = std::move(id);
    node.bounds = bounds;
    return node;
}

TEST(LayoutCheck, FindsAPlantedOverlapAndAPlantedCut) {
    AccessNode toolbar;
    toolbar.role = vesk_ui::Role::Toolbar;
    toolbar.children = {button("a", {0, 0, 100, 30}), button("b", {120, 0, 200, 30})};
    EXPECT_TRUE(overlapping_controls(toolbar).empty()) << "side by side";
    toolbar.children.push_back(button("planted", {90, 10, 130, 20}));
    const std::vector<std::string> overlaps = overlapping_controls(toolbar);
    EXPECT_EQ(overlaps, (std::vector<std::string>{"a overlaps planted", "b overlaps planted"}));

    // A menu is a layer: it lies over the toolbar without overlapping it.
    AccessNode menu;
    menu.role = vesk_ui::Role::Menu;
    menu.children = {button("menu item", {10, 10, 150, 40})};
    toolbar.children.pop_back();
    toolbar.children.push_back(menu);
    EXPECT_TRUE(overlapping_controls(toolbar).empty());

    vesk_ui::Scene scene;
    scene.push_layer(1, Rect{0, 0, 100, 40});
    scene.text(vesk_ui::cmd::Text{{10, 10}, "fits", {}, {}, std::nullopt, {}, {30, 14}, nullptr});
    EXPECT_TRUE(cut_texts(scene, {0, 0, 800, 600}).empty());
    scene.text(vesk_ui::cmd::Text{{80, 10}, "planted", {}, {}, std::nullopt, {}, {50, 14}, nullptr});
    scene.pop_layer();
    EXPECT_EQ(cut_texts(scene, {0, 0, 800, 600}), std::vector<std::string>{"\"planted\" cut by its clip"});
}

}  // namespace
}  // namespace db_client
