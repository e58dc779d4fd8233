#pragma once
// Reads the texts a server writes for dates, times, timestamps and intervals back into keys that order as
// the values do, for sorting the rows held without asking the server again.

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/results.h"

namespace db_client {

/// A point or length in time as whole days and the microseconds of the last day (0 to 86,399,999,999):
/// keys compare by `days`, then by `micros`.
struct TemporalKey {
    std::int64_t days = 0;
    std::int64_t micros = 0;
    friend auto operator<=>(const TemporalKey&, const TemporalKey&) = default;
};

/// The key of `text` read as `kind` (Date, Time, TimeTz, Timestamp, Timestamptz or Interval) in the ISO
/// forms PostgreSQL writes by default: "2024-06-01", "0044-03-15 BC", "10:00:00.25", "10:00:00+02",
/// "2024-06-01 12:00:00+05:30", "infinity", and intervals as "1 year 2 mons -3 days +04:05:06.5".
/// Times with a zone and timestamptz compare in UTC; an interval counts a month as 30 days as the server
/// compares them. Nullopt for any other text (another DateStyle or IntervalStyle) and other kinds.
std::optional<TemporalKey> temporal_key(std::string_view text, ColumnTextKind kind);

}  // namespace db_client
