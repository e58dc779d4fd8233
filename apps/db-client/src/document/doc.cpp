/*
 * Reads and writes the shared workspace document on top of the CRDT store. The readers go through
 * object_at and map_item, which return nothing for any value of an unexpected kind, so malformed
 * content is skipped rather than rejected. Writers create missing root lists on demand, append
 * entries as maps and change stored values only when they differ. apply_db_action dispatches each
 * DbAction to these writers. Entries are matched by their "id" text or, failing that, by the id
 * entry_uuid derives from their object id, so connections without a UUID stay addressable.
 */
#include "document/doc.h"

#include <cstdio>
#include <cstdlib>

#include "vesk_ui/doc.h"

namespace db_client::doc {

namespace {

// Returns the object's id only when the value under `key` is an object of exactly `type`. A scalar
// or an object of another kind reads as absent.
std::optional<crdt::ObjId> object_at(const crdt::Document& document, const crdt::ObjId& map,
                                     std::string_view key, crdt::ObjType type) {
    const std::optional<crdt::Value> value = document.get(map, key);
    const crdt::ObjectRef* ref = value ? crdt::as_object(*value, type) : nullptr;
    if (!ref) return std::nullopt;
    return ref->id;
}

// A list item that is not a map reads as absent, and every loop over a list skips such items.
std::optional<crdt::ObjId> map_item(const crdt::Document& document, const crdt::ObjId& list,
                                    std::size_t index) {
    const std::optional<crdt::Value> value = document.get(list, index);
    const crdt::ObjectRef* ref = value ? crdt::as_object(*value, crdt::ObjType::Map) : nullptr;
    if (!ref) return std::nullopt;
    return ref->id;
}

// Example: a stored 70968 (65536 + 5432) reads as 5432, and a stored -1 reads as 65535. Missing
// values and non-integer scalars read as 0.
std::uint16_t read_port(const crdt::Document& document, const crdt::ObjId& entry) {
    const std::optional<crdt::Value> value = document.get(entry, "port");
    const auto* scalar = value ? std::get_if<crdt::Scalar>(&*value) : nullptr;
    if (!scalar) return 0;
    // Only the low 16 bits of a stored integer are a port.
    if (const auto* u = std::get_if<std::uint64_t>(scalar)) return static_cast<std::uint16_t>(*u);
    if (const auto* i = std::get_if<std::int64_t>(scalar)) return static_cast<std::uint16_t>(*i);
    return 0;
}

// Used where a write can fail only if the store breaks its own rules. The message goes to stderr
// before the process aborts.
[[noreturn]] void invariant_failed(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The list under a root key, created when it is missing. A value of another kind there cannot hold entries;
// it is replaced so that saving keeps working.
crdt::Result<crdt::ObjId> ensure_root_list(crdt::Document& document, std::string_view key) {
    // put_object on the root key overwrites whatever non-list value is there.
    if (const auto list = root_list(document, key)) return *list;
    return document.put_object(crdt::kRoot, key, crdt::ObjType::List);
}

// Inserting at index length() appends the new map after the last item.
crdt::Result<crdt::ObjId> append_map(crdt::Document& document, const crdt::ObjId& list) {
    return document.insert_object(list, document.length(list), crdt::ObjType::Map);
}

crdt::Status add_connection(crdt::Document& document, const db_action::AddConnection& a) {
    auto list = ensure_root_list(document, kConnectionsKey);
    if (!list) return list.error();
    // An existing id, tombstoned or not, is only revived. Its stored name, host and other fields
    // stay as they are, and the action's values are ignored.
    if (const auto index = find_by_id(document, *list, a.id)) {
        return put_flag_if_changed(document, *map_item(document, *list, *index), "removed", false);
    }
    auto entry = append_map(document, *list);
    if (!entry) return entry.error();
    // Fields are written in declaration order, and the port is stored as a uint64. The first
    // failing write returns at once, which leaves a partly filled entry behind.
    const std::pair<const char*, const std::string*> texts_before_port[] = {
        {"id", &a.id}, {"name", &a.name}, {"engine", &a.engine}, {"host", &a.host}};
    for (const auto& [key, value] : texts_before_port) {
        if (crdt::Status s = document.put(*entry, key, *value); !s) return s;
    }
    if (crdt::Status s = document.put(*entry, "port", std::uint64_t{a.port}); !s) return s;
    const std::pair<const char*, const std::string*> texts_after_port[] = {
        {"database", &a.database}, {"user", &a.user}, {"file_path", &a.file_path}};
    for (const auto& [key, value] : texts_after_port) {
        if (crdt::Status s = document.put(*entry, key, *value); !s) return s;
    }
    // "removed" is written last, as an explicit false, so that a new entry reads the same as a
    // revived one.
    return document.put(*entry, "removed", false);
}

// The map entry of a root list with the id, when the list exists and holds one.
std::optional<crdt::ObjId> find_entry(const crdt::Document& document, std::string_view list_key,
                                      std::string_view id) {
    // Unlike ensure_root_list, this never creates the list, so removing or renaming in an empty
    // document writes nothing.
    const auto list = root_list(document, list_key);
    if (!list) return std::nullopt;
    const auto index = find_by_id(document, *list, id);
    if (!index) return std::nullopt;
    return map_item(document, *list, *index);
}

crdt::Status save_query(crdt::Document& document, const db_action::SaveQuery& a) {
    auto list = ensure_root_list(document, kSavedQueriesKey);
    if (!list) return list.error();
    // Revives the entry first, then updates name and sql only where they differ, so saving
    // identical values adds no operations to the change.
    if (const auto index = find_by_id(document, *list, a.id)) {
        const crdt::ObjId entry = *map_item(document, *list, *index);
        if (crdt::Status s = put_flag_if_changed(document, entry, "removed", false); !s) return s;
        if (crdt::Status s = put_text_if_changed(document, entry, "name", a.name); !s) return s;
        return put_text_if_changed(document, entry, "sql", a.sql);
    }
    auto entry = append_map(document, *list);
    if (!entry) return entry.error();
    if (crdt::Status s = document.put(*entry, "id", a.id); !s) return s;
    if (crdt::Status s = document.put(*entry, "name", a.name); !s) return s;
    if (crdt::Status s = document.put(*entry, "sql", a.sql); !s) return s;
    return document.put(*entry, "removed", false);
}

}  // namespace

// A root value of another kind reads as no list; readers then behave as if the list were empty.
std::optional<crdt::ObjId> root_list(const crdt::Document& document, std::string_view key) {
    return object_at(document, crdt::kRoot, key, crdt::ObjType::List);
}

std::string get_text(const crdt::Document& document, const crdt::ObjId& map, std::string_view key) {
    const std::optional<crdt::Value> value = document.get(map, key);
    const std::string* text = value ? crdt::as_string(*value) : nullptr;
    return text ? *text : std::string();
}

// Only a stored boolean true counts. A missing key, a string "true" or the number 1 all read as
// false.
bool get_flag(const crdt::Document& document, const crdt::ObjId& map, std::string_view key) {
    const std::optional<crdt::Value> value = document.get(map, key);
    const bool* flag = value ? crdt::as_bool(*value) : nullptr;
    return flag && *flag;
}

Uuid entry_uuid(const crdt::Document& document, const crdt::ObjId& entry) {
    // The stored "id" is used whenever it parses as a UUID.
    if (auto id = Uuid::parse(get_text(document, entry, "id"))) return *id;
    // Derived from the entry's object id alone, so every read and every process names the entry alike: a
    // fresh random id per read would change the active connection on every frame.
    Uuid derived;
    // The actor bytes are the base. The counter's low byte is XORed into byte 0, its next byte
    // into byte 1, and so on through byte 7, so distinct counters of one actor give distinct ids.
    derived.bytes = entry.actor.bytes;
    for (std::size_t i = 0; i < 8; ++i)
        derived.bytes[i] ^= static_cast<std::uint8_t>(entry.counter >> (8 * i));
    derived.bytes[6] = static_cast<std::uint8_t>((derived.bytes[6] & 0x0f) | 0x80);  // version 8: own scheme
    derived.bytes[8] = static_cast<std::uint8_t>((derived.bytes[8] & 0x3f) | 0x80);  // the standard variant
    return derived;
}

std::optional<std::size_t> find_by_id(const crdt::Document& document, const crdt::ObjId& list,
                                      std::string_view id) {
    // The scan is linear and returns the first match. Each entry is compared by its stored "id"
    // text and then by the text of its derived id, so a connection listed under a derived id can
    // still be removed or renamed.
    const std::size_t length = document.length(list);
    for (std::size_t i = 0; i < length; ++i) {
        const auto entry = map_item(document, list, i);
        if (!entry) continue;
        const std::optional<crdt::Value> value = document.get(*entry, "id");
        const std::string* entry_id = value ? crdt::as_string(*value) : nullptr;
        if (entry_id && *entry_id == id) return i;
        if (entry_uuid(document, *entry).to_string() == id) return i;
    }
    return std::nullopt;
}

std::vector<ConnectionRecord> read_connections(const crdt::Document& document) {
    std::vector<ConnectionRecord> records;
    const auto list = root_list(document, kConnectionsKey);
    if (!list) return records;
    const std::size_t length = document.length(*list);
    // Tombstoned and non-map items are skipped, and the rest keep list order. A missing field
    // reads as empty text, 0 or false, and password is never set here.
    for (std::size_t i = 0; i < length; ++i) {
        const auto entry = map_item(document, *list, i);
        if (!entry || get_flag(document, *entry, "removed")) continue;
        ConnectionRecord record;
        record.id = entry_uuid(document, *entry);
        record.name = get_text(document, *entry, "name");
        record.engine = engine_from_name(get_text(document, *entry, "engine"));
        record.host = get_text(document, *entry, "host");
        record.port = read_port(document, *entry);
        record.database = get_text(document, *entry, "database");
        record.user = get_text(document, *entry, "user");
        record.file_path = get_text(document, *entry, "file_path");
        record.is_sample = get_flag(document, *entry, "is_sample");
        // Records read from the document are never marked live; liveness is not stored in the
        // document.
        record.live = false;
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<SavedQuery> read_saved_queries(const crdt::Document& document) {
    std::vector<SavedQuery> queries;
    const auto list = root_list(document, kSavedQueriesKey);
    if (!list) return queries;
    const std::size_t length = document.length(*list);
    for (std::size_t i = 0; i < length; ++i) {
        const auto entry = map_item(document, *list, i);
        if (!entry || get_flag(document, *entry, "removed")) continue;
        // Unlike connections, a saved query whose "id" is not a UUID is left out instead of being
        // given a derived id.
        const auto id = Uuid::parse(get_text(document, *entry, "id"));
        if (!id) continue;
        queries.push_back(
            SavedQuery{*id, get_text(document, *entry, "name"), get_text(document, *entry, "sql")});
    }
    return queries;
}

std::string editor_text(const crdt::Document& document) {
    // Both levels must have the expected kind. A non-map "editor" or a non-text "sql" reads as
    // empty.
    const auto editor = object_at(document, crdt::kRoot, kEditorKey, crdt::ObjType::Map);
    if (!editor) return {};
    const auto sql = object_at(document, *editor, kEditorSqlKey, crdt::ObjType::Text);
    if (!sql) return {};
    return document.text(*sql).value_or(std::string());
}

crdt::Status put_text_if_changed(crdt::Document& document, const crdt::ObjId& map, std::string_view key,
                                 std::string_view value) {
    // A non-map target returns success and writes nothing, so callers need not check the kind
    // first.
    if (document.object_type(map) != crdt::ObjType::Map) return {};
    const std::optional<crdt::Value> current = document.get(map, key);
    const std::string* text = current ? crdt::as_string(*current) : nullptr;
    // Equal text writes nothing. A missing key, a non-string value or an object under `key` is
    // overwritten with the string.
    if (text && *text == value) return {};
    return document.put(map, key, std::string(value));
}

crdt::Status put_flag_if_changed(crdt::Document& document, const crdt::ObjId& map, std::string_view key,
                                 bool value) {
    if (document.object_type(map) != crdt::ObjType::Map) return {};
    const std::optional<crdt::Value> current = document.get(map, key);
    const bool* flag = current ? crdt::as_bool(*current) : nullptr;
    // Example: the flag is already false and false is requested, so nothing is written. An absent
    // flag is written even when false is requested.
    if (flag && *flag == value) return {};
    return document.put(map, key, value);
}

crdt::ObjId ensure_editor_text(crdt::Document& document) {
    std::optional<crdt::ObjId> editor = object_at(document, crdt::kRoot, kEditorKey, crdt::ObjType::Map);
    // A missing or non-map "editor" is replaced with a new map. The "sql" text is then looked up
    // inside the map actually in use.
    if (!editor) {
        auto created = document.put_object(crdt::kRoot, kEditorKey, crdt::ObjType::Map);
        if (!created) invariant_failed("put_object editor on root never fails");
        editor = *created;
    }
    if (const auto sql = object_at(document, *editor, kEditorSqlKey, crdt::ObjType::Text)) return *sql;
    auto created = document.put_object(*editor, kEditorSqlKey, crdt::ObjType::Text);
    if (!created) invariant_failed("put_object sql text never fails");
    return *created;
}

crdt::Status replace_editor_text(crdt::Document& document, std::string_view text) {
    // The text object is created first when needed, so that the splice always has a target.
    const crdt::ObjId sql = ensure_editor_text(document);
    return vesk_ui::doc::splice_text_diffed(document, sql, text);
}

const crdt::Change& genesis_change() {
    // Built once on first use; later calls return the same Change object. The closure writes the
    // same four containers in a fixed order on every call, which is why different processes
    // produce matching changes.
    static const crdt::Change genesis = [] {
        auto made = crdt::make_genesis_change([](crdt::Document& document) -> crdt::Status {
            auto editor = document.put_object(crdt::kRoot, kEditorKey, crdt::ObjType::Map);
            if (!editor) return editor.error();
            if (auto sql = document.put_object(*editor, kEditorSqlKey, crdt::ObjType::Text); !sql)
                return sql.error();
            // Both lists are created as empty lists; entries are only ever added later by actions.
            for (const std::string_view key : {kConnectionsKey, kSavedQueriesKey}) {
                if (auto list = document.put_object(crdt::kRoot, key, crdt::ObjType::List); !list)
                    return list.error();
            }
            return {};
        });
        if (!made) invariant_failed("the genesis change is built from fixed writes that never fail");
        return *std::move(made);
    }();
    return genesis;
}

crdt::Status apply_db_action(crdt::Document& document, const DbAction& action) {
    // Dispatch follows the alternatives in DbAction order. Remove and rename of an unknown id
    // return success and write nothing.
    if (const auto* add = std::get_if<db_action::AddConnection>(&action))
        return add_connection(document, *add);
    if (const auto* remove = std::get_if<db_action::RemoveConnection>(&action)) {
        const auto entry = find_entry(document, kConnectionsKey, remove->id);
        return entry ? put_flag_if_changed(document, *entry, "removed", true) : crdt::Status{};
    }
    if (const auto* rename = std::get_if<db_action::RenameConnection>(&action)) {
        const auto entry = find_entry(document, kConnectionsKey, rename->id);
        return entry ? put_text_if_changed(document, *entry, "name", rename->name) : crdt::Status{};
    }
    if (const auto* save = std::get_if<db_action::SaveQuery>(&action)) return save_query(document, *save);
    // Every other alternative has been handled above, so this std::get always finds a RemoveQuery.
    const auto& remove_query = std::get<db_action::RemoveQuery>(action);
    const auto entry = find_entry(document, kSavedQueriesKey, remove_query.id);
    return entry ? put_flag_if_changed(document, *entry, "removed", true) : crdt::Status{};
}

}  // namespace db_client::doc
