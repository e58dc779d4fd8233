/*
 * Maps each column type category to a one-character glyph and a theme colour, and draws the pair
 * as a small rounded square. The structure view takes category_color and category_glyph for a
 * column and passes both to draw_category_badge, which centres the badge in a row's height.
 */
#include "views/type_badge.h"

#include <algorithm>

#include "vesk_ui/color.h"

namespace db_client {

std::string_view category_glyph(TypeCategory category) {
    switch (category) {
        case TypeCategory::Integer:
            return "#";
        case TypeCategory::Float:
            return "~";
        case TypeCategory::Text:
            return "T";
        case TypeCategory::Binary:
            return "B";
        case TypeCategory::Boolean:
            return "?";
        case TypeCategory::DateTime:
            return "@";
        case TypeCategory::Decimal:
            return "$";
        case TypeCategory::Other:
            return "•";
    }
    // Reached only by a value outside the listed categories; it shares Other's glyph.
    return "•";
}

vesk_ui::Color category_color(TypeCategory category, const vesk_ui::Theme& theme) {
    const vesk_ui::Colors& c = theme.colors;
    switch (category) {
        case TypeCategory::Integer:
            return c.accent;
        case TypeCategory::Float:
            return c.accent_2;
        case TypeCategory::Text:
            return c.accent_3;
        case TypeCategory::Binary:
            return c.text_muted;
        case TypeCategory::Boolean:
            return c.accent_4;
        case TypeCategory::DateTime:
            // DateTime takes the midpoint between the Integer and Float colours.
            return vesk_ui::paint::mix(c.accent, c.accent_2, 0.5f);
        case TypeCategory::Decimal:
            return c.primary;
        case TypeCategory::Other:
            return c.text_muted;
    }
    return c.text_muted;
}

void draw_category_badge(vesk_ui::Painter& p, const vesk_ui::Theme& theme, double left, double top,
                         double height, vesk_ui::Color fill, std::string_view glyph) {
    const double side = theme.badge_size;
    // Example: a 16 px badge in a 26 px row starts 5 below the row's top.
    const double badge_top = top + (height - side) / 2;
    const vesk_ui::Rect badge{left, badge_top, left + side, badge_top + side};
    // The corner radius is half the side, at most 4.
    p.fill_rounded_rect(badge, std::min(side / 2, 4.0), fill);
    const vesk_ui::Size size = p.text_renderer().measure(glyph, 10);
    // The glyph is centred by its measured size and drawn in the text colour the theme pairs with
    // the fill.
    p.text(glyph, {left + (side - size.width) / 2, badge_top + (side - size.height) / 2}, 10,
           vesk_ui::Colors::on_surface(fill).text);
}

}  // namespace db_client
