// How many physical pixels a logical pixel takes on this desktop, from the settings the desktop's own
// toolkits follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_ui {

/// The settings a scale may come from; absent ones are unset.
struct ScaleSettings {
    /// VESK_UI_SCALE: ours, overrides the rest.
    std::optional<std::string> vesk_ui_scale;
    /// GDK_SCALE: the scale GTK programs use on this desktop.
    std::optional<std::string> gdk_scale;
    /// The X resources of the root window's RESOURCE_MANAGER property ("Xft.dpi:\t192\n…").
    std::optional<std::string> x_resources;
};

/// VESK_UI_SCALE, else GDK_SCALE, else Xft.dpi / 96, else 1; a value that is not a number from 0.5 to 4
/// counts as unset.
double desktop_scale(const ScaleSettings& settings);

/// The Xft.dpi value of X resources text, when it holds a usable one.
std::optional<double> xft_dpi(std::string_view resources);

/// A scale setting's number, when it is one from 0.5 to 4.
std::optional<double> parse_scale(std::string_view text);

/// The settings of this process's environment (and `x_resources` as given).
ScaleSettings scale_settings_from_environment(std::optional<std::string> x_resources);

/// The root window's RESOURCE_MANAGER property of the X display named by DISPLAY, as the display holds it
/// when opened; nothing without a display or without resources.
std::optional<std::string> read_x_resources();

}  // namespace vesk_ui
