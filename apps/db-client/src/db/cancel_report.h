#pragma once
// What a cancel the user asked for left behind: which statements of the text completed, and whether the
// engine undoes the one that was stopped.

#include <cstddef>
#include <string>
#include <string_view>

#include "db/connection_record.h"

namespace db_client {

/// How far a cancelled run got.
struct CancelledRun {
    Engine engine = Engine::Sqlite;
    /// The statements in the text (1 for a single statement).
    std::size_t statements = 1;
    /// How many of them completed before the cancel.
    std::size_t completed = 0;
    /// The statement that was stopped; empty when the cancel came between statements.
    std::string_view stopped = {};
    /// The text provably only reads: stopping it loses nothing.
    bool reads = false;
    /// A transaction of the user's is open: what completed is still uncommitted.
    bool in_transaction = false;
};

/// The status after the cancel, e.g. "Query cancelled: statement 1 of 3 completed; statement 2 was stopped.
/// MariaDB undoes its changes to InnoDB tables, not to MyISAM or Aria tables or sequences."
std::string cancelled_text(const CancelledRun& run);

/// The 1-based statement a multi-statement failure names ("Statement 3 of 4 failed: …"), else 0.
std::size_t failed_statement_number(std::string_view message);

}  // namespace db_client
