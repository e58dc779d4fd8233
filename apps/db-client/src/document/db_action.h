#pragma once
// DbAction: the changes to the shared workspace document (saved connections and saved queries), with their
// JSON form. Applied through the action framework and replicated to collaborators. No password field exists.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"

namespace db_client {

namespace db_action {

/// Saves a connection (or revives a removed one with the same id).
struct AddConnection {
    std::string id;  ///< UUID text
    std::string name;
    std::string engine;  ///< "sqlite", "postgres" or "mysql"
    std::string host;
    std::uint32_t port = 0;
    std::string database;
    std::string user;
    std::string file_path;

    friend bool operator==(const AddConnection&, const AddConnection&) = default;
};

/// Tombstones a saved connection.
struct RemoveConnection {
    std::string id;
    friend bool operator==(const RemoveConnection&, const RemoveConnection&) = default;
};

/// Renames a saved connection.
struct RenameConnection {
    std::string id;
    std::string name;
    friend bool operator==(const RenameConnection&, const RenameConnection&) = default;
};

/// Saves a query (or updates and revives the saved query with the same id).
struct SaveQuery {
    std::string id;
    std::string name;
    std::string sql;
    friend bool operator==(const SaveQuery&, const SaveQuery&) = default;
};

/// Tombstones a saved query.
struct RemoveQuery {
    std::string id;
    friend bool operator==(const RemoveQuery&, const RemoveQuery&) = default;
};

}  // namespace db_action

/// One change to the workspace document; the alternatives are in their fixed declaration order.
using DbAction = std::variant<db_action::AddConnection, db_action::RemoveConnection,
                              db_action::RenameConnection, db_action::SaveQuery, db_action::RemoveQuery>;

/// The action kind under which DbAction payloads travel.
inline constexpr std::string_view kDbActionKind = "db_client.action";

/// The variant's name, e.g. "RenameConnection".
std::string_view db_action_name(const DbAction& action);
/// The JSON payload: {"Variant": {fields in declaration order}}.
std::string db_action_to_json(const DbAction& action);
/// Parses a payload given as an object or positionally as an array; the failure text says what is wrong.
Result<DbAction> db_action_from_json(std::string_view json);

}  // namespace db_client
