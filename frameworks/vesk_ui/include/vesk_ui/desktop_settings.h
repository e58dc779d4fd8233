// The desktop's appearance settings as the XDG Settings portal publishes them (org.freedesktop.appearance),
// followed live.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk_ui::portal {

/// The desktop's colour preference (org.freedesktop.appearance color-scheme).
enum class ColorScheme : std::uint8_t { NoPreference = 0, Dark = 1, Light = 2 };

/// The colour scheme a color-scheme value names; other numbers count as no preference.
ColorScheme color_scheme_from(std::uint32_t value);

/// Follows the Settings portal on a thread of its own: reads color-scheme once, then every SettingChanged
/// signal for it. `on_change` runs on that thread with each value, the first one included. Without a session
/// bus, or without a portal on it, nothing is reported and nothing waits. Dropping the object stops the
/// thread.
class DesktopSettings {
  public:
    /// Starts following the bus at `bus_address` (empty: the session bus of the environment).
    explicit DesktopSettings(std::function<void(ColorScheme)> on_change, std::string bus_address = {});
    ~DesktopSettings();
    DesktopSettings(const DesktopSettings&) = delete;
    DesktopSettings& operator=(const DesktopSettings&) = delete;

    /// What the object and its thread share (defined with the thread's code).
    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace vesk_ui::portal
