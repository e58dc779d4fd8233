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

/// Converts one non-NULL value the server sent in text format to a cell: integers and reals are parsed
/// from the text (the server writes reals shortest-exact, so nothing is lost), bool becomes "true" or
/// "false", bytea its bytes; every other type keeps the server's own text as written in the session's
/// settings (dates, times and intervals per DateStyle, IntervalStyle and TimeZone; arrays as "{1,2,3}";
/// ranges, enums, network addresses, composites), limited to the cell size unless `mode` keeps it whole.
Result<Cell> decode_pg_text(std::string_view text, const PgType& type, CellText mode = CellText::Limited);

/// The bytes of a bytea in the server's text: the hex form ("\x0102ff") or the escape form (octal
/// "\001" and "\\" among plain bytes).
Result<std::string> pg_bytea_from_text(std::string_view text);

/// Renders a binary NUMERIC in plain decimal notation with its display scale ("0.99", "-0.5", "NaN").
Result<std::string> decode_pg_numeric(std::string_view bytes);

/// Renders a binary array of `type` as "[1,NULL,3]", or a "<…>" note for arrays it does not render.
Result<std::string> decode_pg_array(std::string_view bytes, const PgType& type);

/// Re-serialises JSON text without insignificant white space, keeping every token as written.
std::string compact_json(std::string_view json);

}  // namespace db_client
