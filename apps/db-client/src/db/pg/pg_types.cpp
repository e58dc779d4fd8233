/*
 * Maps PostgreSQL type OIDs to `PgType` descriptions. The lookup uses a fixed table of built-in
 * types, and the conversion kind is chosen separately by type name. `builtin_pg_type` finds the
 * OID in the table and fills the element OID and element name from the same table; any array type
 * becomes `Array` before the name is consulted. `described_pg_type` handles types the server
 * reports and gives them no name-based kind. `pg_element_kind` reuses the built-in lookup, and
 * `pg_array_display_name` turns "_name" array names into "name[]".
 */
#include "db/pg/pg_types.h"

#include <array>

namespace db_client {

namespace {

// One row of the built-in table. `element_oid` is 0 for non-array types; every non-zero element
// OID in the table also has its own row, so its `element_name` can be filled.
struct BuiltinType {
    std::uint32_t oid;
    std::string_view name;
    std::uint32_t element_oid;
};

// OIDs fixed by PostgreSQL's pg_type.dat; anything missing here is looked up in pg_type once.
constexpr std::array kBuiltinTypes{
    BuiltinType{16, "bool", 0},
    BuiltinType{17, "bytea", 0},
    BuiltinType{18, "char", 0},
    BuiltinType{19, "name", 0},
    BuiltinType{20, "int8", 0},
    BuiltinType{21, "int2", 0},
    BuiltinType{23, "int4", 0},
    BuiltinType{25, "text", 0},
    BuiltinType{26, "oid", 0},
    BuiltinType{114, "json", 0},
    BuiltinType{142, "xml", 0},
    BuiltinType{700, "float4", 0},
    BuiltinType{701, "float8", 0},
    BuiltinType{705, "unknown", 0},
    BuiltinType{790, "money", 0},
    BuiltinType{829, "macaddr", 0},
    BuiltinType{869, "inet", 0},
    BuiltinType{650, "cidr", 0},
    BuiltinType{1042, "bpchar", 0},
    BuiltinType{1043, "varchar", 0},
    BuiltinType{1082, "date", 0},
    BuiltinType{1083, "time", 0},
    BuiltinType{1114, "timestamp", 0},
    BuiltinType{1184, "timestamptz", 0},
    BuiltinType{1186, "interval", 0},
    BuiltinType{1266, "timetz", 0},
    BuiltinType{1700, "numeric", 0},
    BuiltinType{2950, "uuid", 0},
    BuiltinType{3802, "jsonb", 0},
    BuiltinType{199, "_json", 114},
    BuiltinType{1000, "_bool", 16},
    BuiltinType{1001, "_bytea", 17},
    BuiltinType{1002, "_char", 18},
    BuiltinType{1003, "_name", 19},
    BuiltinType{1005, "_int2", 21},
    BuiltinType{1007, "_int4", 23},
    BuiltinType{1009, "_text", 25},
    BuiltinType{1014, "_bpchar", 1042},
    BuiltinType{1015, "_varchar", 1043},
    BuiltinType{1016, "_int8", 20},
    BuiltinType{1021, "_float4", 700},
    BuiltinType{1022, "_float8", 701},
    BuiltinType{1028, "_oid", 26},
    BuiltinType{1040, "_macaddr", 829},
    BuiltinType{1115, "_timestamp", 1114},
    BuiltinType{1182, "_date", 1082},
    BuiltinType{1183, "_time", 1083},
    BuiltinType{1185, "_timestamptz", 1184},
    BuiltinType{1187, "_interval", 1186},
    BuiltinType{1231, "_numeric", 1700},
    BuiltinType{2951, "_uuid", 2950},
    BuiltinType{3807, "_jsonb", 3802},
};

// Linear scan of the built-in table. It returns an empty view for an OID it does not hold,
// including 0, so non-array types end up with an empty `element_name`.
std::string_view builtin_name(std::uint32_t oid) {
    for (const auto& type : kBuiltinTypes) {
        if (type.oid == oid) return type.name;
    }
    return {};
}

// The array check comes first, so names such as "_int4" never reach the table. Built-in names
// absent from the table (char, oid, xml, money, macaddr, inet, cidr, unknown, interval, timetz)
// fall through to `Other`. For example, "varchar" gives `Text` and "interval" gives `Other`.
PgValueKind pg_value_kind(std::string_view name, bool is_array) {
    if (is_array) return PgValueKind::Array;
    struct Named {
        std::string_view name;
        PgValueKind kind;
    };
    static constexpr std::array kKinds{
        Named{"bool", PgValueKind::Bool},
        Named{"int2", PgValueKind::Int2},
        Named{"int4", PgValueKind::Int4},
        Named{"int8", PgValueKind::Int8},
        Named{"float4", PgValueKind::Float4},
        Named{"float8", PgValueKind::Float8},
        Named{"text", PgValueKind::Text},
        Named{"varchar", PgValueKind::Text},
        Named{"bpchar", PgValueKind::Text},
        Named{"name", PgValueKind::Text},
        Named{"bytea", PgValueKind::Bytea},
        Named{"json", PgValueKind::Json},
        Named{"jsonb", PgValueKind::Jsonb},
        Named{"date", PgValueKind::Date},
        Named{"time", PgValueKind::Time},
        Named{"timestamp", PgValueKind::Timestamp},
        Named{"timestamptz", PgValueKind::Timestamptz},
        Named{"numeric", PgValueKind::Numeric},
        Named{"uuid", PgValueKind::Uuid},
    };
    for (const auto& entry : kKinds) {
        if (entry.name == name) return entry.kind;
    }
    return PgValueKind::Other;
}

}  // namespace

// For example, OID 1007 gives name "_int4", `element_oid` 23, `element_name` "int4" and kind
// `Array`. OID 23 gives "int4", element 0, an empty element name and kind `Int4`.
std::optional<PgType> builtin_pg_type(std::uint32_t oid) {
    for (const auto& builtin : kBuiltinTypes) {
        if (builtin.oid != oid) continue;
        PgType type;
        type.oid = oid;
        type.name = std::string(builtin.name);
        type.element_oid = builtin.element_oid;
        type.element_name = std::string(builtin_name(builtin.element_oid));
        type.kind = pg_value_kind(type.name, builtin.element_oid != 0);
        return type;
    }
    return std::nullopt;
}

PgType described_pg_type(std::uint32_t oid, std::string name, std::uint32_t element_oid,
                         std::string element_name) {
    // A user-defined type may be called "json" too: only built-in OIDs are trusted to have a known layout.
    PgType type{oid, std::move(name), element_oid, std::move(element_name), PgValueKind::Other};
    // Any non-zero element OID makes the type an `Array` whatever the element is. How each element
    // converts is decided later, from the element OID alone.
    if (element_oid != 0) type.kind = PgValueKind::Array;
    return type;
}

// Only built-in element OIDs get a specific kind. For example, 23 gives `Int4`, while 0 or a user
// type's OID gives `Other`. An array OID used as an element, such as 1007, gives `Array`.
PgValueKind pg_element_kind(std::uint32_t element_oid) {
    const auto type = builtin_pg_type(element_oid);
    return type ? type->kind : PgValueKind::Other;
}

std::string pg_array_display_name(std::string_view type_name) {
    // Only the leading underscore is dropped, so "_int4" becomes "int4[]" and "__x" becomes
    // "_x[]".
    if (type_name.starts_with('_')) return std::string(type_name.substr(1)) + "[]";
    return std::string(type_name);
}

}  // namespace db_client
