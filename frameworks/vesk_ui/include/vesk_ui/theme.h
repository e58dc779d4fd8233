// The light and dark themes: the colour roles views name and the few numbers they read.
#pragma once

#include <cstdint>

#include "vesk_ui/color.h"

namespace vesk_ui {

/// The colour roles of a theme.
struct Colors {
    Color surface;         ///< window and panel background
    Color surface_raised;  ///< cards and popovers above the surface
    Color outline;         ///< separators and outlines
    Color text;            ///< primary text
    Color text_muted;      ///< secondary text
    Color primary;         ///< strong fill for primary buttons and focus accents
    Color primary_hover;   ///< `primary` under the pointer
    Color tint;            ///< the colour hover and stripe washes are made of (dark on light, light on dark)
    Color accent;          ///< first accent
    Color accent_2;        ///< success / information accent
    Color accent_3;        ///< warning accent
    Color accent_4;        ///< error and destructive accent
    Color scrim;           ///< translucent overlay that dims content under a modal
    Color chip;            ///< a resting chip button
    Color field;           ///< text field background
    Color control;         ///< neutral control fill
    Color focus_ring;      ///< keyboard focus outline

    /// Text colours that read on a surface of colour `fill`.
    struct OnSurface {
        Color text;
        Color muted;
    };
    /// The text and muted-text colours to use on top of `fill` (dark on light fills, light on dark ones).
    static OnSurface on_surface(Color fill);
};

/// Which of the two themes.
enum class ThemeMode : std::uint8_t { Light, Dark };

/// A complete theme: colours and numbers.
struct Theme {
    ThemeMode mode = ThemeMode::Light;
    Colors colors;
    double chrome_inset = 6;    ///< padding added around window chrome such as the header band
    double gap_scale = 0.5;     ///< multiplier of standard gaps between stacked regions
    double badge_size = 14;     ///< side of small square badges
    double dialog_metric = 12;  ///< extra spacing unit of dialogs

    /// The light theme.
    static Theme light();
    /// The dark theme.
    static Theme dark();
    /// Dark when the environment asks for it (VESK_UI_THEME=dark, or a GTK_THEME ending in ":dark"), else
    /// light.
    static Theme from_environment();
};

}  // namespace vesk_ui
