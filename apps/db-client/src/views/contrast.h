#pragma once
// Text contrast as WCAG measures it, and an ink that keeps a colour's hue while reaching a readable ratio
// on its ground: status texts are coloured by kind and must stay readable in both themes.

#include "vesk_ui/color.h"

namespace db_client {

/// The ratio WCAG AA asks of normal-sized text against its ground.
inline constexpr double kReadableContrast = 4.5;

/// The WCAG contrast ratio (1 to 21) of two opaque colours.
double contrast_ratio(vesk_ui::Color a, vesk_ui::Color b);

/// `ink` itself when it already reaches `kReadableContrast` on `ground`, else `ink` mixed towards `toward`
/// (the theme's body text, which reads on its own ground) just far enough to reach it.
vesk_ui::Color readable_ink(vesk_ui::Color ink, vesk_ui::Color ground, vesk_ui::Color toward);

}  // namespace db_client
