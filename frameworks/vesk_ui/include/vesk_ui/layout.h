// The layout tree: widgets register nodes for themselves and their children, the framework gives every node a
// rectangle. Deliberately minimal: a child fills its parent unless it fixes its own width or height.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk_ui/geometry.h"

namespace vesk_ui {

/// Identifies a node of one LayoutTree.
using NodeId = std::uint32_t;

/// What a node asks of the layout: fixed dimensions, else it takes its parent's.
struct NodeStyle {
    std::optional<double> width;
    std::optional<double> height;
};

/// Nodes with rectangles relative to their parent.
class LayoutTree {
  public:
    /// Adds a node and returns its id.
    NodeId new_node(NodeStyle style = {});
    /// Makes `child` the last child of `parent`.
    void add_child(NodeId parent, NodeId child);
    /// Replaces a node's style.
    void set_style(NodeId node, NodeStyle style);
    /// Fixes a node's width (the editor's wrap width, for example).
    void set_width(NodeId node, double width);
    /// The node's style.
    const NodeStyle& style(NodeId node) const;
    /// The node's children in order.
    const std::vector<NodeId>& children(NodeId node) const;
    /// Lays out the subtree of `root` in `available` logical pixels.
    void compute(NodeId root, Size available);
    /// The node's rectangle relative to its parent (the root's origin is 0, 0).
    Rect layout(NodeId node) const;
    /// True when `node` names a node of this tree.
    bool contains(NodeId node) const { return node < nodes_.size(); }
    /// Number of nodes.
    std::size_t size() const { return nodes_.size(); }
    /// Removes every node.
    void clear() { nodes_.clear(); }

  private:
    struct Node {
        NodeStyle style;
        std::vector<NodeId> children;
        Rect rect;
    };
    void place(NodeId node, Size parent);
    std::vector<Node> nodes_;
};

}  // namespace vesk_ui
