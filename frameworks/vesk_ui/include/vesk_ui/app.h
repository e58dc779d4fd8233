// The application object the launch setup callback configures before the first frame.
#pragma once

#include <string>

namespace vesk_ui {

/// Process-wide application settings, configured by the setup callback; owned by the launcher.
class App {
  public:
    /// Sets the window's title (applied when the window opens and whenever it changes).
    void set_window_title(std::string title) { window_title_ = std::move(title); }
    /// The window's title.
    const std::string& window_title() const { return window_title_; }

    // ---- Action registry
    // -------------------------------------------------------------------------------------
    // `action_registry_mut()` (returning vesk_actions::ActionRegistry&) joins here, with the registry member,
    // as part of the action host.
    // -----------------------------------------------------------------------------------------------------------

  private:
    std::string window_title_ = "vesk";
};

}  // namespace vesk_ui
