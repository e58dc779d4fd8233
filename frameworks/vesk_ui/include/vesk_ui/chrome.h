// The shell's chrome colours (vesk_ui::chrome::shell::panel_ground, panel_border); declared with the
// surfaces.
#pragma once

#include "vesk_ui/surface.h"
