#pragma once
// The type badge: the glyph and colour of each column type category, and the small rounded square that
// shows them in the schema tree and the structure view.

#include <string_view>

#include "db/catalog.h"
#include "vesk_ui/color.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/theme.h"

namespace db_client {

/// The glyph shown in a category badge: "#", "~", "T", "B", "?", "@", "$" or "•".
std::string_view category_glyph(TypeCategory category);
/// The badge fill of a category, from the theme's colour roles.
vesk_ui::Color category_color(TypeCategory category, const vesk_ui::Theme& theme);
/// Records a category badge: a rounded square of the theme's `badge_size` with its left edge at `left`,
/// vertically centred in [top, top + height), filled with `fill`, and `glyph` centred in it at 10 px.
void draw_category_badge(vesk_ui::Painter& p, const vesk_ui::Theme& theme, double left, double top,
                         double height, vesk_ui::Color fill, std::string_view glyph);

}  // namespace db_client
