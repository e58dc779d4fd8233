#pragma once
// Turning the bytes of MySQL's text protocol into cells, by the column's type code.

#include <mysql.h>

#include <string>
#include <string_view>

#include "db/results.h"

namespace db_client {

/// The cell for a non-NULL value: integers of integer columns, 4-byte reals of FLOAT and reals of DOUBLE
/// columns, text for other valid UTF-8 (as the server printed it, cut at the cell limit unless `mode` keeps
/// it whole), and a blob of the bytes (cut as a text is) for anything else.
Cell mysql_text_cell(std::string_view bytes, enum_field_types type, CellText mode = CellText::Limited);

/// A BIT value (its big-endian bytes) as the literal that writes it back: "b'" then the bits, padded with
/// leading zeros to the column's `width` in bits (at most 64), then "'": b'1', b'00101'.
std::string mysql_bit_literal(std::string_view bytes, unsigned long width);

/// The cell of a non-NULL value of `field`: a BIT as its literal, anything else as `mysql_text_cell` reads
/// it.
Cell mysql_field_cell(std::string_view bytes, const MYSQL_FIELD& field, CellText mode = CellText::Limited);

}  // namespace db_client
