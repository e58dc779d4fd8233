/*
 * Converts a DbClientOperation to and from its JSON payload. Encoding visits the active
 * alternative, builds its fields as an ordered JSON object and wraps that object under the
 * alternative's name. Decoding lets read_tagged_variant choose the alternative and its content,
 * then reads that alternative's fields by name through VariantFields. Both directions depend on
 * kVariants listing the alternatives in the same order as the variant type.
 */
#include "document/client_operation.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/struct_variant.h"

namespace db_client {

namespace {

// Entry i must describe alternative i of DbClientOperation. operation_name looks names up by
// index(), and the parser's switch turns the index it gets back into an alternative, so reordering
// either list without the other would mislabel payloads.
constexpr std::array<VariantInfo, 7> kVariants = {{
    {"FocusCatalog", "struct variant DbClientOperation::FocusCatalog with 2 elements"},
    {"ShowResult", "struct variant DbClientOperation::ShowResult with 2 elements"},
    {"RunHistory", "struct variant DbClientOperation::RunHistory with 2 elements"},
    {"RunQuery", "struct variant DbClientOperation::RunQuery with 2 elements"},
    {"Connect", "struct variant DbClientOperation::Connect with 1 element"},
    {"BrowseTable", "struct variant DbClientOperation::BrowseTable with 3 elements"},
    {"ExportCsv", "struct variant DbClientOperation::ExportCsv with 2 elements"},
}};

using Json = nlohmann::ordered_json;

// Keys are listed in struct declaration order, and ordered_json keeps insertion order, so the
// encoded field order matches the struct. An absent schema is written as an explicit null rather
// than being left out.
Json fields_of(const db_operation::FocusCatalog& o) {
    return {{"connection_id", o.connection_id}, {"schema", o.schema ? Json(*o.schema) : Json(nullptr)}};
}
Json fields_of(const db_operation::ShowResult& o) {
    return {{"connection_id", o.connection_id}, {"result_generation", o.result_generation}};
}
Json fields_of(const db_operation::RunHistory& o) {
    return {{"connection_id", o.connection_id}, {"generation", o.generation}};
}
Json fields_of(const db_operation::RunQuery& o) {
    return {{"connection_id", o.connection_id}, {"sql", o.sql}};
}
Json fields_of(const db_operation::Connect& o) {
    return {{"connection_id", o.connection_id}};
}
Json fields_of(const db_operation::BrowseTable& o) {
    return {{"connection_id", o.connection_id}, {"schema", o.schema}, {"table", o.table}};
}
Json fields_of(const db_operation::ExportCsv& o) {
    return {{"connection_id", o.connection_id}, {"result_generation", o.result_generation}};
}

}  // namespace

std::string_view operation_name(const DbClientOperation& operation) {
    return kVariants[operation.index()].name;
}

// Example: RunQuery{"c1", "SELECT 1"} encodes compactly (indent -1) as
// {"RunQuery":{"connection_id":"c1","sql":"SELECT 1"}}. Invalid UTF-8 is replaced instead of
// throwing, so the catch only handles failures that the shown fields cannot cause; it ends the
// process.
std::string operation_to_json(const DbClientOperation& operation) {
    try {
        Json json;
        json[std::string(operation_name(operation))] =
            std::visit([](const auto& o) { return fields_of(o); }, operation);
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        std::fputs("database operation payload is serializable\n", stderr);
        std::abort();
    }
}

// A failure from read_tagged_variant passes through with its message unchanged. Otherwise info is
// the kVariants entry of the chosen alternative, and it is handed to every field reader.
Result<DbClientOperation> operation_from_json(std::string_view json) {
    Result<TaggedVariant> tagged = read_tagged_variant(json, "DbClientOperation", kVariants);
    if (!tagged) return Failure{tagged.error().message};
    const JsonValue& content = tagged->content;
    const VariantInfo& info = kVariants[tagged->index];

    DbClientOperation operation;
    std::optional<std::string> error;
    // Each call builds the alternative from fields read by position in `names` and then records
    // the first reading error, if any. `operation` is assigned even on error, but the error check
    // below keeps it from being returned.
    const auto read = [&](std::vector<std::string_view> names, auto build) {
        VariantFields f(content, info, std::move(names));
        operation = build(f);
        error = f.error();
    };
    switch (tagged->index) {
        case 0:
            read({"connection_id", "schema"}, [](VariantFields& f) {
                return db_operation::FocusCatalog{f.text(0), f.optional_text(1)};
            });
            break;
        case 1:
            read({"connection_id", "result_generation"}, [](VariantFields& f) {
                return db_operation::ShowResult{f.text(0), f.u64(1)};
            });
            break;
        case 2:
            read({"connection_id", "generation"}, [](VariantFields& f) {
                return db_operation::RunHistory{f.text(0), f.u64(1)};
            });
            break;
        case 3:
            read({"connection_id", "sql"}, [](VariantFields& f) {
                return db_operation::RunQuery{f.text(0), f.text(1)};
            });
            break;
        case 4:
            read({"connection_id"}, [](VariantFields& f) { return db_operation::Connect{f.text(0)}; });
            break;
        case 5:
            read({"connection_id", "schema", "table"}, [](VariantFields& f) {
                return db_operation::BrowseTable{f.text(0), f.text(1), f.text(2)};
            });
            break;
        // Index 6, ExportCsv, the last alternative in kVariants.
        default:
            read({"connection_id", "result_generation"}, [](VariantFields& f) {
                return db_operation::ExportCsv{f.text(0), f.u64(1)};
            });
            break;
    }
    // One bad or missing field fails the whole parse, with VariantFields' message as the failure
    // text.
    if (error) return Failure{*error};
    return operation;
}

}  // namespace db_client
