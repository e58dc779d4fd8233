// Accessibility nodes: building trees, finding nodes, keys, and the control bindings derived from a tree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk_ui/access.h"

namespace vesk_ui {
namespace {

// Builds a Button-role node from a label, an action id and a disabled flag; its id stays unset, so
// lookups and keys reach such a node only through its action id.
AccessNode button(std::string label, std::string action_id, bool disabled = false) {
    AccessNode n;
    n.role = Role::Button;
    n.label = std::move(label);
    n.action_id = std::move(action_id);
    n.disabled = disabled;
    return n;
}

// Four nodes carry an action id but only three ids are distinct: "db.query.run" is first a
// disabled button inside the toolbar and again the enabled "Run again" under the root, which lets
// the bindings test check which occurrence wins.
AccessNode sample_tree() {
    AccessNode toolbar;
    toolbar.role = Role::Toolbar;
    toolbar.id = "db.query-toolbar";
    AccessNode root;
    root.role = Role::Application;
    root.label = "Database Client";
    return std::move(root).with_children(
        {std::move(toolbar).with_children(
             {button("Run query", "db.query.run", true), button("SQL snippets", "db.query.snippets")}),
         button("New connection", "db.new-connection"), button("Run again", "db.query.run")});
}

TEST(AccessNodeTest, BindingsListEveryActionIdOnceInTreeOrder) {
    const auto bindings = widget::semantic_action_bindings(sample_tree());
    // A depth-first walk meets Run query, SQL snippets, New connection, Run again; dropping the
    // repeat of db.query.run leaves three bindings, and the kept one has the first node's label
    // and disabled flag.
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[0].action_id, "db.query.run");
    EXPECT_EQ(bindings[0].label, "Run query") << "the first node with an id names the binding";
    EXPECT_TRUE(bindings[0].disabled);
    EXPECT_EQ(bindings[1].action_id, "db.query.snippets");
    EXPECT_EQ(bindings[2].action_id, "db.new-connection");
    EXPECT_TRUE(widget::semantic_action_bindings(std::nullopt).empty());
}

TEST(AccessNodeTest, FindMatchesIdsAndActionIdsAndKeysPreferTheActionId) {
    AccessNode tree = sample_tree();
    ASSERT_NE(tree.find("db.query-toolbar"), nullptr);
    EXPECT_EQ(tree.find("db.query-toolbar")->role, Role::Toolbar);
    ASSERT_NE(tree.find("db.query.snippets"), nullptr);
    EXPECT_EQ(tree.find("db.query.snippets")->label, "SQL snippets");
    EXPECT_EQ(tree.find("db.nothing"), nullptr);

    AccessNode both;
    both.id = "x";
    both.action_id = "y";
    AccessNode only_action;
    only_action.action_id = "y";
    AccessNode only_id;
    only_id.id = "x";
    // both matches only_action but not only_id, so the key is taken from the action id whenever
    // one is set.
    EXPECT_EQ(both.key(), only_action.key());
    EXPECT_NE(both.key(), only_id.key());
    EXPECT_EQ(AccessNode{}.key(), 0u);
}

TEST(AccessNodeTest, JsonFormHasEveryFieldWithNullsForAbsentValues) {
    AccessNode node = button("Toggle", "db.sidebar.toggle");
    node.checked = false;
    node.bounds = Rect{1, 2, 3, 4};
    const nlohmann::json j = access_node_to_json(node);
    // Role is written as an integer rather than a name, and unset optional fields such as
    // description, id and expanded stay present as null instead of being left out.
    EXPECT_EQ(j["role"], 17);
    EXPECT_EQ(j["label"], "Toggle");
    EXPECT_TRUE(j["description"].is_null());
    EXPECT_TRUE(j["id"].is_null());
    EXPECT_EQ(j["checked"], false);
    EXPECT_TRUE(j["expanded"].is_null());
    EXPECT_EQ(j["bounds"], nlohmann::json({1.0, 2.0, 3.0, 4.0}));
    EXPECT_TRUE(j["children"].is_array());
    EXPECT_EQ(semantic_action_from_name("set_value"), SemanticActionKind::SetValue);
    EXPECT_FALSE(semantic_action_from_name("press").has_value());
}

}  // namespace
}  // namespace vesk_ui
