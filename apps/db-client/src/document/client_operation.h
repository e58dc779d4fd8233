#pragma once
// DbClientOperation: what a user asks of this client's live database state (connect, run SQL, browse, show or
// export a result, focus the schema tree), with its JSON form. Never touches the document, never replicated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"

namespace db_client {

namespace db_operation {

/// Focuses a schema in the tree (or the database as a whole when `schema` is absent) and opens the sidebar.
struct FocusCatalog {
    std::string connection_id;
    std::optional<std::string> schema;
    friend bool operator==(const FocusCatalog&, const FocusCatalog&) = default;
};

/// Shows the query result of one generation.
struct ShowResult {
    std::string connection_id;
    std::uint64_t result_generation = 0;
    friend bool operator==(const ShowResult&, const ShowResult&) = default;
};

/// Runs a query of the local history again.
struct RunHistory {
    std::string connection_id;
    std::uint64_t generation = 0;
    friend bool operator==(const RunHistory&, const RunHistory&) = default;
};

/// Runs SQL on a connection.
struct RunQuery {
    std::string connection_id;
    std::string sql;
    friend bool operator==(const RunQuery&, const RunQuery&) = default;
};

/// Selects a connection and connects to it.
struct Connect {
    std::string connection_id;
    friend bool operator==(const Connect&, const Connect&) = default;
};

/// Browses the first page of a table's rows.
struct BrowseTable {
    std::string connection_id;
    std::string schema;
    std::string table;
    friend bool operator==(const BrowseTable&, const BrowseTable&) = default;
};

/// Exports the query result of one generation as CSV.
struct ExportCsv {
    std::string connection_id;
    std::uint64_t result_generation = 0;
    friend bool operator==(const ExportCsv&, const ExportCsv&) = default;
};

}  // namespace db_operation

/// One local operation; the alternatives are in their fixed declaration order.
using DbClientOperation =
    std::variant<db_operation::FocusCatalog, db_operation::ShowResult, db_operation::RunHistory,
                 db_operation::RunQuery, db_operation::Connect, db_operation::BrowseTable,
                 db_operation::ExportCsv>;

/// The action kind under which DbClientOperation payloads travel.
inline constexpr std::string_view kDbOperationKind = "db_client.operation";

/// The variant's name, e.g. "RunQuery".
std::string_view operation_name(const DbClientOperation& operation);
/// The JSON payload: {"Variant": {fields in declaration order}}; an absent schema is null.
std::string operation_to_json(const DbClientOperation& operation);
/// Parses a payload given as an object or positionally as an array; the failure text says what is wrong.
Result<DbClientOperation> operation_from_json(std::string_view json);

}  // namespace db_client
