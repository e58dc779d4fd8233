#pragma once
// The corner-radius rule every view draws rounded shapes with.

#include <algorithm>

#include "vesk_ui/geometry.h"

namespace db_client {

/// `radius`, but never more than half the rectangle's shorter side.
inline double corner_radius(const vesk_ui::Rect& rect, double radius) {
    return std::min(radius, std::min(rect.width(), rect.height()) / 2);
}

}  // namespace db_client
