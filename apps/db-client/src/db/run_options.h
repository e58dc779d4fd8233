#pragma once
// How the engines run a statement typed by the user: whether it may stop at the row bounds, and how a
// statement that must run to its end reports its first rows and the rows it read past them.

#include <cstdint>
#include <functional>

#include "db/results.h"

namespace db_client {

/// What the caller knows about a statement and wants to hear while it runs. Worker thread only.
struct RunOptions {
    /// The text provably only reads: it may be stopped at the row bounds by whatever is fastest (a
    /// cancel, closing a cursor, KILL QUERY). Otherwise it runs exactly once to its end in the session's
    /// own transaction mode and the rows past the bounds are read and dropped.
    bool may_stop_early = false;
    /// Called once, when the bounds are reached by a statement that runs on: the rows kept so far
    /// (marked truncated), to be shown while the rest is read.
    std::function<void(const QueryResult& first_rows)> first_rows{};
    /// Called now and then while the rest is read: the rows read so far, kept ones included.
    std::function<void(std::uint64_t rows_read)> rows_read{};
};

/// How often, in rows read past the bounds, an engine reports progress through `RunOptions::rows_read`.
inline constexpr std::uint64_t kProgressEveryRows = 4096;

}  // namespace db_client
