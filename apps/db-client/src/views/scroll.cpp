/*
 * Scrolling helpers that clamp or saturate instead of letting a cast, a negation or an addition go
 * out of range.
 */
#include "views/scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace db_client {

std::size_t floor_to_index(double value) {
    const double floored = std::floor(value);
    // Written as a negated test so that NaN, for which every comparison is false, also gives 0.
    if (!(floored > 0)) return 0;
    // Values at or above 2^64 saturate instead of being cast out of range.
    if (floored >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(floored);
}

std::int64_t wheel_row_delta(double v) {
    // A line delta of 1 gives −3 rows; 0.5 gives trunc(−1.5) = −1.
    const double rows = std::trunc(v * -3.0);
    if (std::isnan(rows)) return 0;
    if (rows >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (rows <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rows);
}

std::size_t scrolled_first_row(std::size_t first_row, std::int64_t delta, std::uint64_t total,
                               std::size_t visible) {
    const std::uint64_t max_first = total > visible ? total - visible : 0;
    std::uint64_t next = 0;
    if (delta < 0) {
        const std::uint64_t back = static_cast<std::uint64_t>(-(delta + 1)) + 1;  // |delta| without overflow
        next = back > first_row ? 0 : first_row - back;
    } else {
        const auto forward = static_cast<std::uint64_t>(delta);
        // Saturates at the 64-bit maximum; the min with max_first below then brings it into range.
        next = forward > std::numeric_limits<std::uint64_t>::max() - first_row
                   ? std::numeric_limits<std::uint64_t>::max()
                   : first_row + forward;
    }
    return static_cast<std::size_t>(std::min(next, max_first));
}

}  // namespace db_client
