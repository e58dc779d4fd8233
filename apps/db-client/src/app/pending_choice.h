#pragma once
// What waits behind the confirmation card: one value saying what the card asks about and everything its
// answer needs, instead of a field per question.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "db/sql_splitter.h"
#include "vesk_actions/action.h"

namespace db_client {

/// What waits for the answer to "Roll back the open transaction on <name>?": connecting connection `index`
/// (the active one again reconnects) or removing it.
struct LeaveRequest {
    enum class Kind { Connect, Remove };
    Kind kind = Kind::Connect;
    std::size_t index = 0;
    friend bool operator==(const LeaveRequest&, const LeaveRequest&) = default;
};

/// One thing that closing the window would lose; the close card lists every one that holds.
enum class CloseStake {
    /// The live session's open transaction, rolled back with the session.
    OpenTransaction,
    /// A statement still running, stopped with the session.
    RunningStatement,
    /// Edits the workspace file does not take (a full disk, a read-only file); they go to a recovery file.
    UnsavedEdits,
};

namespace choice {

/// One statement from the editor (all of it, the selection or the statement at the caret).
struct Statement {
    std::string sql;
    /// Byte offset of `sql` in the editor's text, to place a failure in it.
    std::size_t origin = 0;
    friend bool operator==(const Statement&, const Statement&) = default;
};

/// The whole editor as a script, split into its statements (byte ranges in `text`).
struct Script {
    std::string text;
    std::vector<SqlStatement> statements;
    friend bool operator==(const Script&, const Script&) = default;
};

/// Committing (true) or rolling back (false) the open transaction.
struct EndTransaction {
    bool commit = true;
    friend bool operator==(const EndTransaction&, const EndTransaction&) = default;
};

/// Leaving the live session, which holds an open transaction.
struct Leave {
    LeaveRequest request;
    friend bool operator==(const Leave&, const Leave&) = default;
};

/// Closing the window while something is at stake.
struct Close {
    std::vector<CloseStake> stakes;
    friend bool operator==(const Close&, const Close&) = default;
};

/// A filtered page of the Data tab whose statement may change data.
struct DataPage {
    std::string sql;
    std::string filter;
    std::uint64_t offset = 0;
    friend bool operator==(const DataPage&, const DataPage&) = default;
};

/// A destructive action chosen in the command palette.
struct PaletteAction {
    vesk_actions::action::EncodedAction action;
    /// The action's label and its resource's, for the card.
    std::string label, resource;
    friend bool operator==(const PaletteAction&, const PaletteAction&) = default;
};

/// Merging the changes an earlier window could not write to this workspace and kept in recovery files.
struct MergeRecovered {
    std::size_t changes = 0;
    friend bool operator==(const MergeRecovered&, const MergeRecovered&) = default;
};

}  // namespace choice

/// What the confirmation card asks about, with what its Run needs.
using PendingChoice =
    std::variant<choice::Statement, choice::Script, choice::EndTransaction, choice::Leave, choice::Close,
                 choice::DataPage, choice::PaletteAction, choice::MergeRecovered>;

/// The text the card shows as the statement it asks about ("" for questions without one).
std::string choice_statement(const PendingChoice& choice);

}  // namespace db_client
