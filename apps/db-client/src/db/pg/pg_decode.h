#pragma once
// Decoders for PostgreSQL's binary wire formats: every value the engine receives becomes a cell here.

#include <string>
#include <string_view>

#include "common/result.h"
#include "db/pg/pg_types.h"
#include "db/results.h"

namespace db_client {

/// Most bytes an array rendering keeps before "]… [truncated]" (so the whole text stays within the cell
/// limit).
inline constexpr std::size_t kMaxArrayTextBytes = 16'368;
/// Most elements a one-dimensional array may hold to be rendered.
inline constexpr std::int64_t kMaxArrayElements = 100'000;

/// Converts one non-NULL binary value of `type` to a cell; texts are limited to the cell size unless
/// `mode` keeps them whole (array renderings keep their own bound). Bytes that do not match the type's
/// layout give a failure naming the problem.
Result<Cell> decode_pg_value(std::string_view bytes, const PgType& type, CellText mode = CellText::Limited);

/// Renders a binary NUMERIC in plain decimal notation with its display scale ("0.99", "-0.5", "NaN").
Result<std::string> decode_pg_numeric(std::string_view bytes);

/// Renders a binary array of `type` as "[1,NULL,3]", or a "<…>" note for arrays it does not render.
Result<std::string> decode_pg_array(std::string_view bytes, const PgType& type);

/// Re-serialises JSON text without insignificant white space, keeping every token as written.
std::string compact_json(std::string_view json);

}  // namespace db_client
