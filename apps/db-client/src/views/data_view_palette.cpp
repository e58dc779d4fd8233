/*
 * Builds the data views' palette in one pass from the theme's colours: darker blends for the
 * header and sidebar, translucent tints for stripes, hover and selection, a faded null ink and a
 * number ink leaning towards the accent.
 */
#include "views/data_view_palette.h"

namespace db_client {

DataViewPalette DataViewPalette::from_theme(const vesk_ui::Theme& theme) {
    using vesk_ui::Color;
    using vesk_ui::paint::mix;
    using vesk_ui::paint::with_alpha;
    const vesk_ui::Colors& c = theme.colors;
    return DataViewPalette{
        .header = mix(c.surface_raised, Color::black(), 0.10f),
        .stripe = with_alpha(c.tint, 8),
        .line = c.outline,
        .null_text = with_alpha(c.text_muted, 150),
        .number_text = mix(c.text, c.accent, 0.25f),
        .sunken = mix(c.surface, Color::black(), 0.08f),
        .surface = c.surface,
        .selection = with_alpha(c.primary, 60),
        .hover = with_alpha(c.tint, 18),
    };
}

}  // namespace db_client
