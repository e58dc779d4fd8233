/*
 * Paints a rounded button for a theme, a tone and an interaction state. fill resolves the
 * background colour, and paint draws that background and then the label centred inside it.
 */
#include "vesk_ui/widget/button.h"

#include "vesk_ui/surface.h"

namespace vesk_ui::widget::button {

// Each tone first fixes a base colour and a hover colour. The state then picks between them:
// Pressed darkens the hover colour a further 8% toward black, and Disabled keeps the base colour
// at alpha 110. The Neutral hover moves toward black in light mode and toward white in dark mode.
Color Button::fill(const Theme& theme, ButtonTone tone, ButtonState state) {
    const Colors& c = theme.colors;
    const bool light = theme.mode == ThemeMode::Light;
    Color base;
    Color hover;
    switch (tone) {
        case ButtonTone::Primary:
            base = c.primary;
            hover = c.primary_hover;
            break;
        case ButtonTone::Neutral:
            base = c.control;
            hover = paint::mix(c.control, light ? Color::black() : Color::white(), 0.07f);
            break;
        case ButtonTone::Destructive:
            base = c.accent_4;
            hover = paint::mix(c.accent_4, Color::black(), 0.12f);
            break;
    }
    switch (state) {
        case ButtonState::Normal:
            return base;
        case ButtonState::Hovered:
            return hover;
        case ButtonState::Pressed:
            return paint::mix(hover, Color::black(), 0.08f);
        case ButtonState::Disabled:
            return paint::with_alpha(base, 110);
    }
    // Reached only for a state value outside the four listed.
    return base;
}

void Button::paint(Scene& scene, const TextRenderer& text, const Theme& theme, const Rect& rect,
                   std::string_view label, ButtonTone tone, ButtonState state, double radius,
                   double text_size, Transform transform) {
    const Rect r = transform.apply(rect);
    const Color background = fill(theme, tone, state);
    // Neutral buttons go through surface::card. The other tones get a plain rounded fill.
    if (tone == ButtonTone::Neutral) {
        surface::card(scene, r, background, radius);
    } else {
        scene.fill_rounded_rect(r, radius, background);
    }
    // Non-neutral label ink follows the computed fill's luminance through on_surface, so the label
    // stays readable on the Disabled (translucent) and Pressed fills too.
    Color ink = tone == ButtonTone::Neutral ? theme.colors.text : Colors::on_surface(background).text;
    if (state == ButtonState::Disabled) ink = paint::with_alpha(ink, 140);
    const Size size = text.measure(label, text_size);
    const double max_width = std::max(0.0, r.width() - 12);
    // Keeps 6 units of padding on each side and centres the capped label width. For a rect 100
    // wide, a 60-wide label starts at x0+20; a 150-wide label is capped to 88 and starts at x0+6.
    const double x = r.x0 + std::max(6.0, (r.width() - std::min(size.width, max_width)) / 2);
    const double y = r.y0 + (r.height() - size.height) / 2;
    text.draw_text(scene, label, Point{x, y}, text_size, ink, max_width);
}

}  // namespace vesk_ui::widget::button
