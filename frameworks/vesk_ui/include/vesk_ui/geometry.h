// Geometry in logical pixels: points, sizes, rectangles and the translation that widgets draw through.
#pragma once

#include <algorithm>

namespace vesk_ui {

/// A position in logical pixels.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

/// A width and height in logical pixels.
struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

/// An axis-aligned rectangle (x0, y0, x1, y1); contains a point when x0 <= x < x1 and y0 <= y < y1.
struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    /// The rectangle with its top-left corner at `origin` and the given size.
    static Rect from_origin_size(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    Size size() const { return {width(), height()}; }
    Point origin() const { return {x0, y0}; }
    Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    /// True when the point lies inside (half-open on the right and bottom edges).
    bool contains(Point p) const { return x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1; }
    /// True when the rectangle has no area.
    bool is_empty() const { return !(x1 > x0 && y1 > y0); }
    /// The rectangle grown by dx on the left and right and dy on the top and bottom (shrinks when negative).
    Rect inflate(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
    /// The rectangle moved by (dx, dy).
    Rect translate(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
    /// The overlap of two rectangles; empty (zero-sized at a corner) when they do not overlap.
    Rect intersect(const Rect& o) const {
        Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        if (r.x1 < r.x0) r.x1 = r.x0;
        if (r.y1 < r.y0) r.y1 = r.y0;
        return r;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// The placement a widget draws through: a translation applied to every recorded coordinate.
struct Transform {
    double tx = 0;
    double ty = 0;

    /// The identity transform.
    static Transform identity() { return {}; }
    /// A pure translation.
    static Transform translate(double dx, double dy) { return {dx, dy}; }
    /// This transform followed by a further translation.
    Transform then_translate(double dx, double dy) const { return {tx + dx, ty + dy}; }
    Point apply(Point p) const { return {p.x + tx, p.y + ty}; }
    Rect apply(const Rect& r) const { return r.translate(tx, ty); }
    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace vesk_ui
