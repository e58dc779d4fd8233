// Whole-row scrolling shared by the grids and the schema tree.
#include "views/scroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace db_client {
namespace {

// Checks the three helpers behind whole-row scrolling. wheel_row_delta turns a wheel amount into a
// signed row step. floor_to_index turns a fractional position into a row index. scrolled_first_row
// moves a first row by a step and keeps it inside the rows. Each test also pins down how NaN and
// out-of-range input saturate instead of wrapping.
TEST(ScrollWheel, RowDeltaTruncatesTowardZeroAndSaturates) {
    // A wheel amount of +1 scrolls three rows up, so the result is -3 times the amount, truncated
    // toward zero: 0.2 gives -0.6, hence 0, and -0.5 gives 1.5, hence 1.
    EXPECT_EQ(wheel_row_delta(1.0), -3);
    EXPECT_EQ(wheel_row_delta(-1.0), 3);
    EXPECT_EQ(wheel_row_delta(0.2), 0);
    EXPECT_EQ(wheel_row_delta(-0.5), 1);
    EXPECT_EQ(wheel_row_delta(std::nan("")), 0);
    EXPECT_EQ(wheel_row_delta(1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(wheel_row_delta(-1e300), std::numeric_limits<std::int64_t>::max());
}

// Positions floor to a row, negatives and NaN become row 0, and anything past the index range
// stops at the largest size_t.
TEST(ScrollRows, FloorToIndexSaturates) {
    EXPECT_EQ(floor_to_index(2.99), 2u);
    EXPECT_EQ(floor_to_index(-0.5), 0u);
    EXPECT_EQ(floor_to_index(std::nan("")), 0u);
    EXPECT_EQ(floor_to_index(1e30), std::numeric_limits<std::size_t>::max());
}

TEST(ScrollRows, FirstRowStaysWithinTheLastFullPage) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::size_t first;
        std::int64_t delta;
        std::uint64_t total;
        std::size_t visible;
        std::size_t expected;
    };
    // Each case clamps first + delta into [0, total - visible]. 85 + 10 = 95 stops at 100 - 10 =
    // 90, 95 with no step also drops to 90, and 8 rows in a 10-row view can only start at 0. The
    // kMax and kMin steps show the sum does not overflow.
    const Case cases[] = {
        {0, 3, 100, 10, 3},     {5, -3, 100, 10, 2}, {2, -3, 100, 10, 0},
        {85, 10, 100, 10, 90},  {0, 5, 8, 10, 0},    {0, kMax, 100, 10, 90},
        {50, kMin, 100, 10, 0}, {3, 0, 100, 10, 3},  {95, 0, 100, 10, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.delta);
        EXPECT_EQ(scrolled_first_row(c.first, c.delta, c.total, c.visible), c.expected);
    }
}

}  // namespace
}  // namespace db_client
