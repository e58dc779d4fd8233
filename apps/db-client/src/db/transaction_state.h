#pragma once
// Whether the live session is inside a transaction, as its engine reports it after every statement.

namespace db_client {

/// The session's transaction as the engine reports it; kept by the session after every statement.
struct TransactionState {
    bool open = false;         ///< a transaction is open (SQLite: autocommit is off)
    bool failed = false;       ///< PostgreSQL: the open transaction failed and only a ROLLBACK ends it
    bool autocommit = true;    ///< MySQL/MariaDB: off means every statement joins an open transaction
    bool table_locks = false;  ///< MySQL/MariaDB: LOCK TABLES holds table locks in this session

    friend bool operator==(const TransactionState&, const TransactionState&) = default;
};

/// True when a statement would run inside the user's own transaction or under their table locks, where
/// the client must neither open, commit nor roll back a transaction of its own.
inline bool inside_user_transaction(const TransactionState& state) {
    return state.open || !state.autocommit || state.table_locks;
}

/// The transaction indicator's words: "In transaction" (", failed" when it failed), or "Tables locked" when
/// only LOCK TABLES holds the session.
inline const char* transaction_label(const TransactionState& state) {
    if (state.failed) return "In transaction · failed";
    if (state.open || !state.autocommit) return "In transaction";
    return "Tables locked";
}

}  // namespace db_client
