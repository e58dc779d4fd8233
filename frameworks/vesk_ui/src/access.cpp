/*
 * Maps semantic action kinds to and from their names, and builds, hashes, searches and serializes
 * accessibility node trees. It also lists the distinct action ids a tree offers. A node's key, its
 * search and the action bindings all read the same two identifiers, `action_id` and `id`, and
 * `action_id` wins wherever both are present.
 */
#include "vesk_ui/access.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace vesk_ui {

// Each enumerator has its own case; the return after the switch maps any other value of the enum
// to "activate".
std::string_view semantic_action_name(SemanticActionKind kind) {
    switch (kind) {
        case SemanticActionKind::Activate:
            return "activate";
        case SemanticActionKind::Focus:
            return "focus";
        case SemanticActionKind::Toggle:
            return "toggle";
        case SemanticActionKind::SetValue:
            return "set_value";
    }
    return "activate";
}

// Inverse of semantic_action_name by trying each of the four kinds in turn; the match is exact and
// case-sensitive, and an unknown name gives nullopt.
std::optional<SemanticActionKind> semantic_action_from_name(std::string_view name) {
    for (auto kind : {SemanticActionKind::Activate, SemanticActionKind::Focus, SemanticActionKind::Toggle,
                      SemanticActionKind::SetValue}) {
        if (semantic_action_name(kind) == name) return kind;
    }
    return std::nullopt;
}

// The rvalue overload moves the node itself, while the const& overload below copies it first and
// leaves the original untouched.
AccessNode AccessNode::with_children(std::vector<AccessNode> kids) && {
    children = std::move(kids);
    return std::move(*this);
}

AccessNode AccessNode::with_children(std::vector<AccessNode> kids) const& {
    AccessNode copy = *this;
    copy.children = std::move(kids);
    return copy;
}

// FNV-1a over the node's `action_id` if set, else its `id`; a node with neither gets key 0, so all
// such nodes share one key.
std::uint64_t AccessNode::key() const {
    // FNV-1a: stable across runs and platforms, unlike std::hash.
    auto fnv = [](std::string_view s) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : s) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        return h;
    };
    if (action_id) return fnv(*action_id);
    if (id) return fnv(*id);
    return 0;
}

// Depth-first, pre-order: a node matches on either identifier before its children are searched, so
// the first match in document order is returned.
const AccessNode* AccessNode::find(std::string_view target) const {
    if ((id && *id == target) || (action_id && *action_id == target)) return this;
    for (const auto& child : children) {
        if (const AccessNode* hit = child.find(target)) return hit;
    }
    return nullptr;
}

// Reuses the const search and casts the result back, since the node tree reached from a non-const
// this is itself non-const.
AccessNode* AccessNode::find(std::string_view target) {
    return const_cast<AccessNode*>(std::as_const(*this).find(target));
}

// Absent optional strings and flags become JSON null, the role becomes its integer, and bounds
// become the array [x0, y0, x1, y1] or null.
nlohmann::json access_node_to_json(const AccessNode& node) {
    auto text = [](const std::optional<std::string>& s) {
        return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
    };
    auto flag = [](const std::optional<bool>& b) { return b ? nlohmann::json(*b) : nlohmann::json(nullptr); };
    nlohmann::json children = nlohmann::json::array();
    for (const auto& child : node.children) children.push_back(access_node_to_json(child));
    nlohmann::json bounds = nullptr;
    if (node.bounds) bounds = {node.bounds->x0, node.bounds->y0, node.bounds->x1, node.bounds->y1};
    return {
        {"role", static_cast<int>(node.role)},
        {"label", text(node.label)},
        {"description", text(node.description)},
        {"value", text(node.value)},
        {"id", text(node.id)},
        {"action_id", text(node.action_id)},
        {"focused", node.focused},
        {"selected", node.selected},
        {"disabled", node.disabled},
        {"busy", node.busy},
        {"checked", flag(node.checked)},
        {"expanded", flag(node.expanded)},
        {"bounds", bounds},
        {"children", children},
    };
}

namespace widget {

// Pre-order walk that keeps only the first node for each action_id, so later duplicates are
// dropped. The label falls back to the action_id itself, and an absent tree gives an empty list.
std::vector<SemanticActionBinding> semantic_action_bindings(const std::optional<AccessNode>& tree) {
    std::vector<SemanticActionBinding> out;
    if (!tree) return out;
    std::unordered_set<std::string> seen;
    std::function<void(const AccessNode&)> walk = [&](const AccessNode& node) {
        if (node.action_id && seen.insert(*node.action_id).second) {
            out.push_back({*node.action_id, node.label.value_or(*node.action_id), node.description, node.role,
                           node.disabled});
        }
        for (const auto& child : node.children) walk(child);
    };
    walk(*tree);
    return out;
}

}  // namespace widget
}  // namespace vesk_ui
