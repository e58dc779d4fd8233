#pragma once
// Scrolling in whole rows, shared by the views that list rows (the results grids and the schema tree):
// turning a pixel offset into a row index, a wheel amount into a row delta, and clamping the first row.

#include <cstddef>
#include <cstdint>

namespace db_client {

/// floor(value) as an unsigned row index: negative values and NaN give 0, values beyond the range saturate.
std::size_t floor_to_index(double value);

/// The row delta of a vertical wheel amount `v` (line deltas as they are, pixel deltas / 24): trunc(v × −3),
/// saturated to the signed 64-bit range, 0 for NaN.
std::int64_t wheel_row_delta(double v);

/// The first row after scrolling `first_row` by `delta` rows, clamped so the last `visible` rows of `total`
/// stay filled (0 when everything fits). Never overflows.
std::size_t scrolled_first_row(std::size_t first_row, std::int64_t delta, std::uint64_t total,
                               std::size_t visible);

}  // namespace db_client
