#pragma once
// Reading a statement to its end row by row, for exporting all of its rows: the sink the engines feed and
// how such a run ends.

#include <string>
#include <vector>

#include "common/result.h"
#include "db/results.h"

namespace db_client {

/// Receives the rows of a statement as they arrive, texts whole. Worker thread only.
class RowSink {
  public:
    virtual ~RowSink() = default;
    /// The statement's column names, once, before any row. A failure stops the statement.
    virtual vesk::Status begin(const std::vector<std::string>& columns) = 0;
    /// One row. A failure stops the statement.
    virtual vesk::Status row(const Row& row) = 0;
};

/// How a statement read into a sink ended.
struct StreamOutcome {
    enum class Kind {
        Finished,    ///< every row reached the sink
        WritesData,  ///< the engine refused it as a statement that writes; it changed nothing
        Failed,      ///< stopped by an error, a cancel or the sink; `error` says why
    };
    Kind kind = Kind::Finished;
    std::string error;

    static StreamOutcome finished() { return {}; }
    static StreamOutcome writes_data() { return {Kind::WritesData, {}}; }
    static StreamOutcome failed(std::string error) { return {Kind::Failed, std::move(error)}; }
};

/// Why rows cannot be read again while the user's transaction is open.
inline constexpr std::string_view kStreamInTransaction =
    "all rows can't be read again inside an open transaction; commit or roll back first";
/// Why a statement without result columns has no rows to read.
inline constexpr std::string_view kStreamNoRows = "the statement returns no rows";

}  // namespace db_client
