#pragma once
// The nine colours every data view (grid, schema tree, structure view, dialogs) and the workspace drawing
// derive from the theme. Recomputed at each draw: it is a handful of channel blends, cheaper than keeping
// a cached copy in step with theme switches.

#include "vesk_ui/color.h"
#include "vesk_ui/theme.h"

namespace db_client {

/// Colours derived from the theme for the data views.
struct DataViewPalette {
    vesk_ui::Color header;       ///< grid header band, structure column-title bands, workspace header band
    vesk_ui::Color stripe;       ///< odd row bands and the scrollbar track
    vesk_ui::Color line;         ///< grid lines and borders
    vesk_ui::Color null_text;    ///< Null cells
    vesk_ui::Color number_text;  ///< Integer and Real cells
    vesk_ui::Color sunken;       ///< the navigator sidebar background
    vesk_ui::Color surface;      ///< the grid background
    vesk_ui::Color selection;    ///< the selected tree table, the current tab
    vesk_ui::Color hover;        ///< hovered grid rows, tree rows and options

    /// The palette of `theme`; call it at the start of each drawing block that uses it.
    static DataViewPalette from_theme(const vesk_ui::Theme& theme);
};

}  // namespace db_client
