// Shared looks of surfaces: cards, edges and the shell's panel colours.
#pragma once

#include "vesk_ui/color.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/theme.h"

namespace vesk_ui::surface {

/// A card: `rect` filled with `fill` at corner `radius`, with a hairline edge that reads on that fill.
void card(Scene& scene, const Rect& rect, Color fill, double radius);

/// A separator colour that stays visible on `background` (darker on light colours, lighter on dark ones).
Color edge_on(Color background);

/// Strokes a rounded outline of `width` lying just inside `rect`, so it stays crisp and inside the shape.
void edge_outline(Scene& scene, const Rect& rect, double radius, Color color, double width = 1);

}  // namespace vesk_ui::surface

namespace vesk_ui::chrome::shell {

/// The ground colour of floating panels (menus, dialogs, cards over a scrim).
Color panel_ground(const Theme& theme);

/// The border colour of floating panels.
Color panel_border(const Theme& theme);

}  // namespace vesk_ui::chrome::shell
