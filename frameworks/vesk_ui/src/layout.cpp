/*
 * Keeps layout nodes in a flat vector indexed by NodeId, each node listing its children by id.
 * compute places a subtree top-down. Each node takes its style's width and height, or its parent's
 * size where a side is unset, and every rect has its origin at 0,0.
 */
#include "vesk_ui/layout.h"

#include <cassert>

namespace vesk_ui {

NodeId LayoutTree::new_node(NodeStyle style) {
    nodes_.push_back(Node{style, {}, {}});
    // Ids are vector indices, and nodes are only ever appended, so an id stays valid.
    return static_cast<NodeId>(nodes_.size() - 1);
}

void LayoutTree::add_child(NodeId parent, NodeId child) {
    assert(contains(parent) && contains(child) && "add_child with a node of another tree");
    nodes_[parent].children.push_back(child);
}

void LayoutTree::set_style(NodeId node, NodeStyle style) {
    assert(contains(node) && "set_style on an unknown node");
    nodes_[node].style = style;
}

void LayoutTree::set_width(NodeId node, double width) {
    assert(contains(node) && "set_width on an unknown node");
    nodes_[node].style.width = width;
}

const NodeStyle& LayoutTree::style(NodeId node) const {
    return nodes_.at(node).style;
}

const std::vector<NodeId>& LayoutTree::children(NodeId node) const {
    return nodes_.at(node).children;
}

void LayoutTree::place(NodeId node, Size parent) {
    Node& n = nodes_[node];
    // For example, with 800 by 600 available and a child whose style sets only width 200, the
    // child gets 200 by 600. Its own children inherit that size unless they set theirs.
    const Size own{n.style.width.value_or(parent.width), n.style.height.value_or(parent.height)};
    n.rect = Rect{0, 0, own.width, own.height};
    for (NodeId child : n.children) place(child, own);
}

void LayoutTree::compute(NodeId root, Size available) {
    if (!contains(root)) return;
    place(root, available);
}

Rect LayoutTree::layout(NodeId node) const {
    if (!contains(node)) return {};
    return nodes_[node].rect;
}

}  // namespace vesk_ui
