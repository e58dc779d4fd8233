/*
 * Draws raised surfaces: a card is a rounded fill plus an outline whose color is derived from the
 * fill and which is drawn inside the rectangle, and the shell functions read panel colors from the
 * theme.
 */
#include "vesk_ui/surface.h"

#include <algorithm>

namespace vesk_ui::surface {

// Light backgrounds get an edge mixed toward black and dark ones toward white, so the edge
// contrasts with the fill.
Color edge_on(Color background) {
    const bool light = paint::luminance(background) > 0.36;
    return paint::mix(background, light ? Color::black() : Color::white(), light ? 0.13f : 0.16f);
}

void edge_outline(Scene& scene, const Rect& rect, double radius, Color color, double width) {
    // Insetting by half the stroke width keeps the whole stroke inside rect; with width 1 and
    // radius 8 the path is inset by 0.5 and its radius becomes 7.5, clamped to between 0 and half
    // the inner rect's shorter side.
    const double half = width / 2;
    const Rect inner = rect.inflate(-half, -half);
    const double r = std::clamp(radius - half, 0.0, std::min(inner.width(), inner.height()) / 2);
    scene.stroke_rounded_rect(inner, r, color, width);
}

void card(Scene& scene, const Rect& rect, Color fill, double radius) {
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    scene.fill_rounded_rect(rect, r, fill);
    Color edge = edge_on(fill);
    // The edge's alpha follows the fill's, so a card at half opacity gets an edge alpha of 0.275.
    edge.a = 0.55f * fill.a;
    edge_outline(scene, rect, r, edge, 1);
}

}  // namespace vesk_ui::surface

namespace vesk_ui::chrome::shell {

Color panel_ground(const Theme& theme) {
    return theme.colors.surface_raised;
}

Color panel_border(const Theme& theme) {
    return theme.colors.outline;
}

}  // namespace vesk_ui::chrome::shell
