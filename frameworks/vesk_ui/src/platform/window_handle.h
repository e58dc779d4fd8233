// How other processes (the desktop portal) name our SDL window.
#pragma once

#include <string>

struct SDL_Window;

namespace vesk_ui {

/// The window in the desktop portal's form, "x11:<hex window id>"; "" where there is no such form (Wayland
/// needs an exported handle, which SDL does not offer).
std::string portal_window_handle(SDL_Window* window);

}  // namespace vesk_ui
