/*
 * Builds the two fixed colour palettes, picks readable text colours for a given fill, and chooses
 * between the palettes from environment variables. Theme::light and Theme::dark each start from a
 * default Theme and overwrite its mode and every colour slot set here. from_environment checks
 * VESK_UI_THEME first and only falls back to GTK_THEME when that variable is unset.
 */
#include "vesk_ui/theme.h"

#include <cstdlib>
#include <string_view>

namespace vesk_ui {

// Chooses by brightness: fills with luminance above 0.36 get the dark ink, all others get white.
// The pair holds the full-strength colour first and a translucent copy second (alpha 165 for the
// dark ink, 190 for white).
Colors::OnSurface Colors::on_surface(Color fill) {
    if (paint::luminance(fill) > 0.36) {
        const Color ink = Color::hex(0x1d2127);
        return {ink, paint::with_alpha(ink, 165)};
    }
    return {Color::white(), paint::with_alpha(Color::white(), 190)};
}

Theme Theme::light() {
    Theme t;
    t.mode = ThemeMode::Light;
    Colors& c = t.colors;
    c.surface = Color::hex(0xf7f8fa);
    c.surface_raised = Color::hex(0xffffff);
    c.outline = Color::hex(0xd5d9e0);
    c.text = Color::hex(0x1f2329);
    c.text_muted = Color::hex(0x667085);
    c.primary = Color::hex(0x2f6feb);
    c.primary_hover = Color::hex(0x2559c4);
    c.tint = Color::hex(0x1f2a3a);
    c.accent = Color::hex(0x0e9f8e);
    c.accent_2 = Color::hex(0x2e9d5b);
    c.accent_3 = Color::hex(0xd9822b);
    c.accent_4 = Color::hex(0xd64545);
    c.scrim = Color{0.06f, 0.07f, 0.09f, 0.42f};
    c.chip = Color::hex(0xeceff3);
    c.field = Color::hex(0xf1f3f6);
    c.control = Color::hex(0xe3e7ec);
    c.focus_ring = Color::hex(0x2f6feb);
    return t;
}

Theme Theme::dark() {
    Theme t;
    t.mode = ThemeMode::Dark;
    Colors& c = t.colors;
    c.surface = Color::hex(0x1d2026);
    c.surface_raised = Color::hex(0x262a31);
    c.outline = Color::hex(0x3a3f48);
    c.text = Color::hex(0xe6e8eb);
    c.text_muted = Color::hex(0x9aa1ac);
    c.primary = Color::hex(0x3d7df0);
    c.primary_hover = Color::hex(0x5a92f5);
    c.tint = Color::hex(0xffffff);
    c.accent = Color::hex(0x2bb5a3);
    c.accent_2 = Color::hex(0x4cc47a);
    c.accent_3 = Color::hex(0xe8a04a);
    c.accent_4 = Color::hex(0xf06a6a);
    c.scrim = Color{0.0f, 0.0f, 0.0f, 0.55f};
    c.chip = Color::hex(0x30353d);
    c.field = Color::hex(0x2a2e35);
    c.control = Color::hex(0x343a43);
    c.focus_ring = Color::hex(0x6aa0ff);
    return t;
}

namespace {
// Compares only the last five characters. For example, "Adwaita:dark" matches, while a bare "dark"
// is shorter than the suffix and does not.
bool ends_with_dark(std::string_view v) {
    constexpr std::string_view kSuffix = ":dark";
    return v.size() >= kSuffix.size() && v.substr(v.size() - kSuffix.size()) == kSuffix;
}
}  // namespace

Theme Theme::from_environment() {
    // A set VESK_UI_THEME decides on its own: only the exact value "dark" gives the dark theme,
    // and any other value, empty included, gives light without consulting GTK_THEME.
    if (const char* v = std::getenv("VESK_UI_THEME")) {
        return std::string_view(v) == "dark" ? dark() : light();
    }
    if (const char* gtk = std::getenv("GTK_THEME"); gtk && ends_with_dark(gtk)) return dark();
    return light();
}

}  // namespace vesk_ui
