// The application object the launch setup callback configures before the first frame.
#pragma once

#include <string>

#include "vesk_actions/registry.h"

namespace vesk_ui {

/// Process-wide application settings, configured by the setup callback; owned by the launcher.
class App {
  public:
    /// Sets the window's title (applied when the window opens and whenever it changes).
    void set_window_title(std::string title) { window_title_ = std::move(title); }
    /// The window's title.
    const std::string& window_title() const { return window_title_; }

    /// The registry of shared action kinds; the setup callback registers the application's decoders here.
    vesk_actions::registry::ActionRegistry& action_registry_mut() { return action_registry_; }
    /// The registry, for reading.
    const vesk_actions::registry::ActionRegistry& action_registry() const { return action_registry_; }

  private:
    std::string window_title_ = "vesk";
    vesk_actions::registry::ActionRegistry action_registry_;
};

}  // namespace vesk_ui
