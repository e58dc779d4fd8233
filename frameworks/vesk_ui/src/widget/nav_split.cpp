/*
 * Maps an animation progress to on-screen amounts: reveal clamps it to 0..1, and slide eases it
 * out, so 0.5 gives 0.75.
 */
#include "vesk_ui/widget/nav_split.h"

#include <algorithm>

namespace vesk_ui::widget::nav_split {

double FlapState::reveal() const {
    return std::clamp(progress, 0.0, 1.0);
}

double FlapState::slide() const {
    const double p = std::clamp(progress, 0.0, 1.0);
    const double rest = 1.0 - p;
    return 1.0 - rest * rest;  // ease-out: quick start, soft landing
}

}  // namespace vesk_ui::widget::nav_split
