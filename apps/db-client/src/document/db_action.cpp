/*
 * Converts a DbAction, the replicated document change, to and from its JSON payload. Encoding
 * wraps the active alternative's ordered fields under its name in kVariants. Decoding lets
 * read_tagged_variant pick the alternative and its content, then reads the fields by name with
 * VariantFields. kVariants must stay in the DbAction alternative order, because both directions
 * index it by variant position.
 */
#include "document/db_action.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/struct_variant.h"

namespace db_client {

namespace {

// Entry i names alternative i of DbAction. Names are found by index() and parsed indices are
// mapped back through the switch below, so the two orders must stay identical.
constexpr std::array<VariantInfo, 5> kVariants = {{
    {"AddConnection", "struct variant DbAction::AddConnection with 8 elements"},
    {"RemoveConnection", "struct variant DbAction::RemoveConnection with 1 element"},
    {"RenameConnection", "struct variant DbAction::RenameConnection with 2 elements"},
    {"SaveQuery", "struct variant DbAction::SaveQuery with 3 elements"},
    {"RemoveQuery", "struct variant DbAction::RemoveQuery with 1 element"},
}};

// The eight keys follow struct order, and port is written as a JSON number. Example:
// RemoveConnection{"x"} encodes as {"RemoveConnection":{"id":"x"}}.
nlohmann::ordered_json fields_of(const db_action::AddConnection& a) {
    return {{"id", a.id},     {"name", a.name},         {"engine", a.engine}, {"host", a.host},
            {"port", a.port}, {"database", a.database}, {"user", a.user},     {"file_path", a.file_path}};
}
nlohmann::ordered_json fields_of(const db_action::RemoveConnection& a) {
    return {{"id", a.id}};
}
nlohmann::ordered_json fields_of(const db_action::RenameConnection& a) {
    return {{"id", a.id}, {"name", a.name}};
}
nlohmann::ordered_json fields_of(const db_action::SaveQuery& a) {
    return {{"id", a.id}, {"name", a.name}, {"sql", a.sql}};
}
nlohmann::ordered_json fields_of(const db_action::RemoveQuery& a) {
    return {{"id", a.id}};
}

}  // namespace

std::string_view db_action_name(const DbAction& action) {
    return kVariants[action.index()].name;
}

std::string db_action_to_json(const DbAction& action) {
    try {
        nlohmann::ordered_json json;
        json[std::string(db_action_name(action))] =
            std::visit([](const auto& a) { return fields_of(a); }, action);
        // Invalid UTF-8 in a text field is replaced rather than thrown on: encoding must not fail.
        return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception&) {
        std::fputs("DbAction is always serializable\n", stderr);
        std::abort();
    }
}

// A failure to find a known tag returns that reader's message unchanged. After that, the field
// reader of the chosen case decides success.
Result<DbAction> db_action_from_json(std::string_view json) {
    Result<TaggedVariant> tagged = read_tagged_variant(json, "DbAction", kVariants);
    if (!tagged) return Failure{tagged.error().message};
    const JsonValue& content = tagged->content;
    const VariantInfo& info = kVariants[tagged->index];

    DbAction action;
    std::optional<std::string> error;
    // In each case the field names are listed in constructor argument order, so f.text(i) and
    // f.u32(4) read the i-th named field. Any error the reader recorded replaces the built action
    // below.
    switch (tagged->index) {
        case 0: {
            VariantFields f(content, info,
                            {"id", "name", "engine", "host", "port", "database", "user", "file_path"});
            action = db_action::AddConnection{f.text(0), f.text(1), f.text(2), f.text(3),
                                              f.u32(4),  f.text(5), f.text(6), f.text(7)};
            error = f.error();
            break;
        }
        case 1: {
            VariantFields f(content, info, {"id"});
            action = db_action::RemoveConnection{f.text(0)};
            error = f.error();
            break;
        }
        case 2: {
            VariantFields f(content, info, {"id", "name"});
            action = db_action::RenameConnection{f.text(0), f.text(1)};
            error = f.error();
            break;
        }
        case 3: {
            VariantFields f(content, info, {"id", "name", "sql"});
            action = db_action::SaveQuery{f.text(0), f.text(1), f.text(2)};
            error = f.error();
            break;
        }
        // Index 4, RemoveQuery, the last alternative.
        default: {
            VariantFields f(content, info, {"id"});
            action = db_action::RemoveQuery{f.text(0)};
            error = f.error();
            break;
        }
    }
    if (error) return Failure{*error};
    return action;
}

}  // namespace db_client
