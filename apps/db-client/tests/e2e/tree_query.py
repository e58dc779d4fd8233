#!/usr/bin/env python3
"""Answers questions about one automation "tree" answer (read from stdin) for the window tests.

  tree_query.py has-label LABEL     exit 0 when some node has that label
  tree_query.py has-id ID           exit 0 when some node has that id or action id
  tree_query.py value ID            prints the value of the node with that id or action id
  tree_query.py label ID            prints the label of the node with that id or action id
  tree_query.py description ID      prints the description of the node with that id or action id
  tree_query.py selected-label L    exit 0 when a node labelled L is selected
  tree_query.py centre ID           prints "x y", the centre of that node's bounds
  tree_query.py id-of-label LABEL   prints the action id (else the id) of the first node with that label
  tree_query.py selected-tab        prints the label of the selected tab
  tree_query.py focused-cell        prints "row:column" of the focused results cell
  tree_query.py cell-centre R C     prints "x y", the centre of results cell C (1-based) of the row labelled R
  tree_query.py contains TEXT       exit 0 when TEXT appears anywhere in the answer
  tree_query.py label-of-role ROLE  prints the label of the first node with that role number
  tree_query.py selected-item       prints the label of the selected schema tree item
  tree_query.py focused ID          exit 0 when the node with that id or action id is focused
"""
import json
import sys


def nodes(node):
    yield node
    for child in node.get("children") or []:
        yield from nodes(child)


def by_id(tree, target):
    for node in nodes(tree):
        if target in (node.get("id"), node.get("action_id")):
            return node
    return None


def print_centre(bounds):
    """Prints "x y", the centre of a node's bounds ([x0, y0, x1, y1]); exits 1 without bounds."""
    if not bounds:
        sys.exit(1)
    x0, y0, x1, y1 = bounds
    print(int((x0 + x1) / 2), int((y0 + y1) / 2))


def main():
    raw = sys.stdin.read()
    mode = sys.argv[1]
    if mode == "contains":
        sys.exit(0 if sys.argv[2] in raw else 1)
    answer = json.loads(raw)
    tree = answer.get("tree") or {}
    if mode == "has-label":
        sys.exit(0 if any(n.get("label") == sys.argv[2] for n in nodes(tree)) else 1)
    if mode == "has-id":
        sys.exit(0 if by_id(tree, sys.argv[2]) else 1)
    if mode == "selected-label":
        sys.exit(0 if any(n.get("label") == sys.argv[2] and n.get("selected") for n in nodes(tree)) else 1)
    if mode in ("value", "label", "description"):
        node = by_id(tree, sys.argv[2])
        if node is None or node.get(mode) is None:
            sys.exit(1)
        print(node[mode])
        return
    if mode == "id-of-label":
        for node in nodes(tree):
            if node.get("label") == sys.argv[2]:
                print(node.get("action_id") or node.get("id") or "")
                return
        sys.exit(1)
    if mode == "centre":
        node = by_id(tree, sys.argv[2])
        print_centre(node and node.get("bounds"))
        return
    if mode == "label-of-role":
        for node in nodes(tree):
            if node.get("role") == int(sys.argv[2]):
                print(node.get("label") or "")
                return
        sys.exit(1)
    if mode == "selected-tab":
        for node in nodes(tree):
            if node.get("role") == 6 and node.get("selected"):
                print(node.get("label"))
                return
        sys.exit(1)
    if mode == "focused":
        node = by_id(tree, sys.argv[2])
        sys.exit(0 if node and node.get("focused") else 1)
    if mode == "selected-item":
        for node in nodes(tree):
            if node.get("role") == 14 and node.get("selected"):
                print(node.get("label"))
                return
        sys.exit(1)
    if mode == "focused-cell":
        for node in nodes(tree):
            for cell_index, cell in enumerate(node.get("children") or []):
                if cell.get("role") == 12 and cell.get("focused"):
                    print(f'{node.get("label")}:{cell_index + 1}')
                    return
        sys.exit(1)
    if mode == "cell-centre":
        for node in nodes(tree):
            cells = node.get("children") or []
            if node.get("role") == 11 and node.get("label") == sys.argv[2] and len(cells) >= int(sys.argv[3]):
                print_centre(cells[int(sys.argv[3]) - 1].get("bounds"))
                return
        sys.exit(1)
    sys.exit(2)


if __name__ == "__main__":
    main()
