#include "views/contrast.h"

#include <algorithm>

namespace db_client {

double contrast_ratio(vesk_ui::Color a, vesk_ui::Color b) {
    const double la = vesk_ui::paint::luminance(a);
    const double lb = vesk_ui::paint::luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

vesk_ui::Color readable_ink(vesk_ui::Color ink, vesk_ui::Color ground, vesk_ui::Color toward) {
    if (contrast_ratio(ink, ground) >= kReadableContrast) return ink;
    // Small steps keep as much of the kind's colour as the ratio allows.
    for (int step = 1; step <= 20; ++step) {
        const vesk_ui::Color mixed = vesk_ui::paint::mix(ink, toward, static_cast<float>(step) / 20.0F);
        if (contrast_ratio(mixed, ground) >= kReadableContrast) return mixed;
    }
    return toward;
}

}  // namespace db_client
