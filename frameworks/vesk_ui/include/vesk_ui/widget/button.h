// Push buttons drawn in place by views that do their own hit-testing.
#pragma once

#include <cstdint>
#include <string_view>

#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace vesk_ui::widget::button {

/// The emphasis of a button.
enum class ButtonTone : std::uint8_t {
    Primary,      ///< the main action: filled with the theme's primary colour
    Neutral,      ///< a secondary action: a quiet control fill
    Destructive,  ///< an action that deletes or changes data: filled with the error accent
};

/// The interaction state a button is drawn in.
enum class ButtonState : std::uint8_t { Normal, Hovered, Pressed, Disabled };

/// Draws buttons.
struct Button {
    /// Records a button: `rect` filled in the tone's colour for `state` (corner `radius`), `label` centred at
    /// `text_size` in a colour that reads on the fill.
    static void paint(Scene& scene, const TextRenderer& text, const Theme& theme, const Rect& rect,
                      std::string_view label, ButtonTone tone, ButtonState state, double radius = 6,
                      double text_size = 12.5, Transform transform = {});

    /// The fill colour of a tone in a state (for views that draw button-like shapes themselves).
    static Color fill(const Theme& theme, ButtonTone tone, ButtonState state);
};

}  // namespace vesk_ui::widget::button

namespace vesk_ui {
using widget::button::Button;
using widget::button::ButtonState;
using widget::button::ButtonTone;
}  // namespace vesk_ui
