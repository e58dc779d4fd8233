#pragma once
// The layout check: what a window shows must not overlap or be cut. Two readings of one frame: the
// accessibility tree (every visible control with its bounds; no two may overlap, except a layer such as a
// menu or a popup over what it covers, and a control over its own parts) and the recorded scene (every text
// run drawn whole inside its clip, or elided so that it ends in "…").

#include <algorithm>
#include <string>
#include <vector>

#include "vesk_ui/access.h"
#include "vesk_ui/scene.h"

namespace db_client::testing {

/// Roles a user acts on or reads as one item.
inline bool is_control(vesk_ui::Role role) {
    using vesk_ui::Role;
    switch (role) {
        case Role::Button:
        case Role::ToggleButton:
        case Role::CheckBox:
        case Role::RadioButton:
        case Role::Tab:
        case Role::TextField:
        case Role::MultilineTextField:
        case Role::SearchBox:
        case Role::Splitter:
        case Role::Status:
        case Role::Link:
        case Role::MenuItem:
            return true;
        default:
            return false;
    }
}

/// Roles whose subtree floats over the rest of the window.
inline bool is_layer(vesk_ui::Role role) {
    using vesk_ui::Role;
    return role == Role::Menu || role == Role::Dialog || role == Role::Tooltip || role == Role::List;
}

/// A control met while walking the tree: its name, bounds, the controls above it and the layer it is in.
struct PlacedControl {
    std::string name;
    vesk_ui::Rect bounds;
    std::vector<const vesk_ui::AccessNode*> ancestors;
    const vesk_ui::AccessNode* node = nullptr;
    const vesk_ui::AccessNode* layer = nullptr;
};

inline std::string control_name(const vesk_ui::AccessNode& node) {
    if (node.action_id) return *node.action_id;
    if (node.id) return *node.id;
    return node.label.value_or("(unnamed)");
}

inline void place_controls(const vesk_ui::AccessNode& node, std::vector<const vesk_ui::AccessNode*>& path,
                           const vesk_ui::AccessNode* layer, std::vector<PlacedControl>& out) {
    if (is_layer(node.role) && !path.empty()) layer = &node;
    if (is_control(node.role) && node.bounds && !node.bounds->is_empty())
        out.push_back({control_name(node), *node.bounds, path, &node, layer});
    path.push_back(&node);
    for (const vesk_ui::AccessNode& child : node.children) place_controls(child, path, layer, out);
    path.pop_back();
}

/// Every pair of visible controls in `tree` that overlap, as "a overlaps b" lines.
inline std::vector<std::string> overlapping_controls(const vesk_ui::AccessNode& tree) {
    std::vector<PlacedControl> controls;
    std::vector<const vesk_ui::AccessNode*> path;
    place_controls(tree, path, nullptr, controls);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const PlacedControl& a = controls[i];
            const PlacedControl& b = controls[j];
            // A layer lies over what it covers; a control holds its own parts.
            if (a.layer != b.layer) continue;
            const auto holds = [](const PlacedControl& outer, const PlacedControl& inner) {
                return std::find(inner.ancestors.begin(), inner.ancestors.end(), outer.node) !=
                       inner.ancestors.end();
            };
            if (holds(a, b) || holds(b, a)) continue;
            const vesk_ui::Rect shared = a.bounds.intersect(b.bounds);
            if (shared.width() > 0.5 && shared.height() > 0.5)
                found.push_back(a.name + " overlaps " + b.name);
        }
    }
    return found;
}

/// Every text run of `scene` that its clip (or the window) cuts, as "text (cut at …)" lines. A run with a
/// width limit is elided by the text renderer and so ends in "…" when it does not fit.
inline std::vector<std::string> cut_texts(const vesk_ui::Scene& scene, vesk_ui::Rect window) {
    std::vector<vesk_ui::Rect> clips{window};
    std::vector<std::string> found;
    for (const vesk_ui::SceneCommand& command : scene.commands()) {
        if (const auto* push = std::get_if<vesk_ui::cmd::PushLayer>(&command)) {
            clips.push_back(push->clip ? clips.back().intersect(*push->clip) : clips.back());
        } else if (std::holds_alternative<vesk_ui::cmd::PopLayer>(command)) {
            if (clips.size() > 1) clips.pop_back();
        } else if (const auto* text = std::get_if<vesk_ui::cmd::Text>(&command)) {
            if (text->text.empty() || text->size.width <= 0) continue;
            const vesk_ui::Rect box{text->origin.x, text->origin.y, text->origin.x + text->size.width,
                                    text->origin.y + text->size.height};
            const vesk_ui::Rect& clip = clips.back();
            // A run wholly outside its clip is not shown at all (a row scrolled away).
            if (box.intersect(clip).is_empty()) continue;
            // Half a line may hang over a clip's top or bottom edge by a pixel or two of line spacing.
            const double slack_y = text->size.height * 0.25;
            if (box.x0 < clip.x0 - 0.5 || box.x1 > clip.x1 + 0.5 || box.y0 < clip.y0 - slack_y ||
                box.y1 > clip.y1 + slack_y) {
                found.push_back("\"" + text->text + "\" cut by its clip");
            }
        }
    }
    return found;
}

}  // namespace db_client::testing
