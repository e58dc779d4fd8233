#pragma once
// The session bus the portal calls use.

#include <string>

namespace vesk_ui::portal {

/// The session bus's address from the environment (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), or
/// "" when there is none.
std::string session_bus_address();

}  // namespace vesk_ui::portal
