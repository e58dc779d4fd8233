// Accessibility: the node tree widgets describe themselves with, roles, actions, and the semantic action
// bindings derived from a tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vesk_ui/geometry.h"

namespace vesk_ui {

/// Node roles. The numbers are stable: applications and assistive tools may rely on them.
enum class Role : std::uint16_t {
    Application = 0,
    Dialog = 1,
    Group = 2,
    Region = 3,
    Toolbar = 4,
    TabList = 5,
    Tab = 6,
    TabPanel = 7,
    List = 8,
    ListItem = 9,
    Table = 10,
    Row = 11,
    Cell = 12,
    Tree = 13,
    TreeItem = 14,
    Menu = 15,
    MenuItem = 16,
    Button = 17,
    ToggleButton = 18,
    CheckBox = 19,
    RadioButton = 20,
    Label = 21,
    Splitter = 22,
    Image = 23,
    Link = 24,
    TextField = 25,
    MultilineTextField = 26,
    ScrollBar = 27,
    ProgressIndicator = 28,
    Alert = 29,
    Tooltip = 30,
    SearchBox = 31,
    Heading = 32,
    Status = 33,
};

/// Accessibility actions addressed to a widget without an id. Numbers are stable.
enum class AccessAction : std::uint8_t {
    Default = 0,  ///< activate / click
    Focus = 1,
    Blur = 2,
    Increment = 3,
    Decrement = 4,
    Expand = 5,
    Collapse = 6,
    ScrollIntoView = 7,
    SetValue = 8,
    ShowContextMenu = 9,
};

/// The kinds of semantic action addressed to a node by its action id.
enum class SemanticActionKind : std::uint8_t { Activate, Focus, Toggle, SetValue };

/// A semantic action: its kind and, for SetValue, the new text.
struct SemanticAction {
    SemanticActionKind kind = SemanticActionKind::Activate;
    std::string value;

    static SemanticAction activate() { return {SemanticActionKind::Activate, {}}; }
    static SemanticAction focus() { return {SemanticActionKind::Focus, {}}; }
    static SemanticAction toggle() { return {SemanticActionKind::Toggle, {}}; }
    static SemanticAction set_value(std::string v) { return {SemanticActionKind::SetValue, std::move(v)}; }
};

/// The automation name of a semantic action kind ("activate", "focus", "toggle", "set_value").
std::string_view semantic_action_name(SemanticActionKind kind);
/// The kind for an automation name, or nothing.
std::optional<SemanticActionKind> semantic_action_from_name(std::string_view name);

/// One node of an accessibility tree. Absent texts are empty optionals.
struct AccessNode {
    Role role = Role::Group;
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::string> value;
    /// A stable identity; the node key is a hash of it unless an action id is set.
    std::optional<std::string> id;
    /// The id `perform_semantic_action` receives for this node; when set, the node is keyed by it.
    std::optional<std::string> action_id;
    std::optional<Rect> bounds;
    std::optional<std::uint32_t> position_in_set;  ///< 1-based
    std::optional<std::uint32_t> set_size;
    bool focusable = false;
    bool focused = false;
    bool selected = false;
    bool disabled = false;
    bool busy = false;
    /// Marks the node that owns modal input or a text caret (dialog roots, text editors).
    bool modal = false;
    std::optional<bool> checked;
    std::optional<bool> expanded;
    std::vector<AccessNode> children;

    /// This node with `kids` as its children (replacing any it had).
    AccessNode with_children(std::vector<AccessNode> kids) &&;
    /// A copy of this node with `kids` as its children.
    AccessNode with_children(std::vector<AccessNode> kids) const&;
    /// The node key: a hash of the action id when present, else of the id, else 0.
    std::uint64_t key() const;
    /// The first node (this one included, depth first) whose id or action id equals `target`.
    const AccessNode* find(std::string_view target) const;
    AccessNode* find(std::string_view target);
};

/// The automation form of a node and its subtree: {"role","label","description","value","id","action_id",
/// "focused","selected","disabled","busy","checked","expanded","bounds","children"} with absent texts as
/// null.
nlohmann::json access_node_to_json(const AccessNode& node);

namespace widget {

/// One control binding offered to the action framework and automation: an action id a widget handles.
struct SemanticActionBinding {
    std::string action_id;
    std::string label;
    std::optional<std::string> description;
    Role role = Role::Button;
    bool disabled = false;
};

/// Every action id in `tree` (depth first, each once), with the node's label and state.
std::vector<SemanticActionBinding> semantic_action_bindings(const std::optional<AccessNode>& tree);

}  // namespace widget
}  // namespace vesk_ui
