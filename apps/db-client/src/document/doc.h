#pragma once
// The workspace document: its schema, read helpers that tolerate any malformed content, writes that only
// touch what changed, and the reducer that applies a DbAction.
//
// Root keys: "editor" (map with the text "sql"), "connections" and "saved_queries" (lists of maps with a
// "removed" tombstone; entries are never deleted). No password is ever stored.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/uuid.h"
#include "crdt/document.h"
#include "db/connection_record.h"
#include "document/db_action.h"

namespace db_client::doc {

inline constexpr std::string_view kEditorKey = "editor";
inline constexpr std::string_view kEditorSqlKey = "sql";
inline constexpr std::string_view kConnectionsKey = "connections";
inline constexpr std::string_view kSavedQueriesKey = "saved_queries";

/// A saved query as read from the document.
struct SavedQuery {
    Uuid id;
    std::string name;
    std::string sql;
};

// ---- Reads: a missing or malformed value reads as nothing or the default.
// ------------------------------------

/// The list under a root key ("connections", "saved_queries") when it is a list object.
std::optional<crdt::ObjId> root_list(const crdt::Document& document, std::string_view key);
/// The string scalar under `key` of a map, else empty text.
std::string get_text(const crdt::Document& document, const crdt::ObjId& map, std::string_view key);
/// The boolean scalar under `key` of a map, else false.
bool get_flag(const crdt::Document& document, const crdt::ObjId& map, std::string_view key);
/// Index of the first map entry of `list` whose "id" (or derived id) is the string `id`; tombstoned entries
/// count.
std::optional<std::size_t> find_by_id(const crdt::Document& document, const crdt::ObjId& list,
                                      std::string_view id);
/// The id of a connection entry: its "id" when that is a UUID, else one derived from the entry's object id
/// alone (the same on every read and in every replica).
Uuid entry_uuid(const crdt::Document& document, const crdt::ObjId& entry);
/// The saved connections that are not tombstoned, in list order. An entry without a UUID id gets the id
/// `entry_uuid` derives. Passwords are always empty here.
std::vector<ConnectionRecord> read_connections(const crdt::Document& document);
/// The saved queries that are not tombstoned and have a UUID id, in list order.
std::vector<SavedQuery> read_saved_queries(const crdt::Document& document);
/// The editor's SQL text, or empty text when the document has none.
std::string editor_text(const crdt::Document& document);

// ---- Writes
// ----------------------------------------------------------------------------------------------------

/// Writes a string under `key` only when the current value differs (absent and object values are replaced).
/// Writes nothing when `map` is not a map.
crdt::Status put_text_if_changed(crdt::Document& document, const crdt::ObjId& map, std::string_view key,
                                 std::string_view value);
/// The same for a boolean.
crdt::Status put_flag_if_changed(crdt::Document& document, const crdt::ObjId& map, std::string_view key,
                                 bool value);
/// The editor's text object, creating root "editor" and its "sql" text when missing or of another kind. The
/// code editor binds to it.
crdt::ObjId ensure_editor_text(crdt::Document& document);
/// Makes the editor text equal `text`, editing only the span that differs.
crdt::Status replace_editor_text(crdt::Document& document, std::string_view text);

/// The change that creates the shared containers (root "editor" with its "sql" text, "connections",
/// "saved_queries") in a new workspace. Every process makes the same one, so windows opening a new file at
/// once share one editor text and one of each list.
const crdt::Change& genesis_change();

/// Applies a DbAction to the document (in its open transaction). Returns the store's error for a failed
/// write; writes made before it stay.
crdt::Status apply_db_action(crdt::Document& document, const DbAction& action);

}  // namespace db_client::doc
