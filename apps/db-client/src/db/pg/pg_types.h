#pragma once
// PostgreSQL type identities: the built-in types the engine converts, and what it needs to know about any
// other type to name it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db_client {

/// How a value of a type becomes a cell.
enum class PgValueKind {
    Bool,
    Int2,
    Int4,
    Int8,
    Float4,
    Float8,
    Text,  ///< text, varchar, bpchar, name: the string as received
    Bytea,
    Json,
    Jsonb,
    Date,
    Time,
    Timestamp,
    Timestamptz,
    Numeric,
    Uuid,
    Array,  ///< any array type
    Other,  ///< shown as "<name: binary value>"
};

/// What the engine knows about one type OID.
struct PgType {
    std::uint32_t oid = 0;
    std::string name;               ///< pg_type.typname, e.g. "int4" or "_int4"
    std::uint32_t element_oid = 0;  ///< the element type of an array type; 0 for other types
    std::string element_name;       ///< typname of the element type of an array type
    PgValueKind kind = PgValueKind::Other;
};

/// A built-in type known without asking the server; nullopt for user-defined and unusual types.
std::optional<PgType> builtin_pg_type(std::uint32_t oid);

/// A type the server described: an array when `element_oid` is not 0, otherwise shown by name only.
PgType described_pg_type(std::uint32_t oid, std::string name, std::uint32_t element_oid,
                         std::string element_name);

/// The conversion kind of a built-in element type; Other for anything that is not built in.
PgValueKind pg_element_kind(std::uint32_t element_oid);

/// The name an array type is shown with: "_int4" becomes "int4[]"; other names stay as they are.
std::string pg_array_display_name(std::string_view type_name);

}  // namespace db_client
