/*
 * Draws in local coordinates by mapping each shape through a current transform before handing it
 * to the Scene; text goes through the TextRenderer with that transform. Each push saves the
 * transform on a stack, and a clip push also opens a scene layer. pop restores the transform and
 * closes that layer, and the destructor pops whatever is left so the scene's layers end balanced.
 */
#include "vesk_ui/painter.h"

#include <cassert>

namespace vesk_ui {

Painter::Painter(Scene& scene, const TextRenderer& text, Transform origin)
    : scene_(scene), text_(text), transform_(origin) {}

Painter::~Painter() {
    while (!stack_.empty()) pop();
}

void Painter::push_translation(double dx, double dy) {
    stack_.push_back({transform_, false});
    transform_ = transform_.then_translate(dx, dy);
}

void Painter::push_clip(const Rect& clip, double alpha) {
    stack_.push_back({transform_, true});
    // A clip leaves the transform unchanged and opens a layer whose bounds are the clip rect
    // mapped to scene coordinates, with alpha applied to the layer.
    scene_.push_layer(alpha, transform_.apply(clip));
}

void Painter::pop() {
    assert(!stack_.empty() && "pop without a push");
    // With asserts compiled out, an unmatched pop is ignored rather than reading an empty stack.
    if (stack_.empty()) return;
    const Saved saved = stack_.back();
    stack_.pop_back();
    transform_ = saved.transform;
    if (saved.layer) scene_.pop_layer();
}

void Painter::fill_rect(const Rect& rect, Color color) {
    scene_.fill_rect(transform_.apply(rect), color);
}

void Painter::stroke_rect(const Rect& rect, Color color, double width) {
    scene_.stroke_rect(transform_.apply(rect), color, width);
}

void Painter::fill_rounded_rect(const Rect& rect, double radius, Color color) {
    scene_.fill_rounded_rect(transform_.apply(rect), radius, color);
}

void Painter::stroke_rounded_rect(const Rect& rect, double radius, Color color, double width) {
    scene_.stroke_rounded_rect(transform_.apply(rect), radius, color, width);
}

void Painter::line(Point from, Point to, Color color, double width) {
    scene_.line(transform_.apply(from), transform_.apply(to), color, width);
}

Size Painter::text(std::string_view text, Point position, double size, Color color,
                   std::optional<double> max_width) {
    return text_.draw_text(scene_, text, position, size, color, max_width, transform_);
}

Size Painter::text(std::string_view text, Point position, const TextStyle& style, Color color,
                   std::optional<double> max_width, TextWrap wrap) {
    return text_.draw_text(scene_, text, position, style, color, max_width, wrap, transform_);
}

}  // namespace vesk_ui
