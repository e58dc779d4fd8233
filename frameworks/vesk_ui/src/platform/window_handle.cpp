// On its own: SDL_syswm.h brings in Xlib, whose macros (None, CursorShape, …) clash with our names.
#include "platform/window_handle.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace vesk_ui {

std::string portal_window_handle(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return "";
    char handle[32];
    std::snprintf(handle, sizeof handle, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
    return handle;
}

}  // namespace vesk_ui
