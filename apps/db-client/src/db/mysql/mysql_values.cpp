/*
 * Turns the bytes of a value from MySQL's text protocol into a cell chosen by the column's type
 * code. Integer, FLOAT and DOUBLE columns are parsed into numbers, BIT values become b'…'
 * literals, and everything else becomes text when it is valid UTF-8 and a blob otherwise. A
 * numeric value that fails to parse falls through to the text or blob path instead of failing.
 */
#include "db/mysql/mysql_values.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "common/utf8.h"

namespace db_client {

namespace {

bool is_integer_type(enum_field_types type) {
    switch (type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_YEAR:
            return true;
        default:
            return false;
    }
}

// An optional sign followed only by decimal digits, within signed 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    // from_chars refuses a leading '+', so it is stripped first; "+-5" is then refused, since
    // after the strip from_chars would read "-5".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <class Float>
std::optional<Float> parse_real(std::string_view text) {
    Float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Cell mysql_text_cell(std::string_view bytes, enum_field_types type, CellText mode) {
    if (is_integer_type(type)) {
        if (auto value = parse_integer(bytes)) return *value;
    } else if (type == MYSQL_TYPE_FLOAT) {
        if (auto value = parse_real<float>(bytes)) return *value;
    } else if (type == MYSQL_TYPE_DOUBLE) {
        if (auto value = parse_real<double>(bytes)) return *value;
    }
    // Bytes that are not valid UTF-8, such as binary column data, become a blob instead of text.
    if (!is_valid_utf8(bytes)) return blob_cell(bytes, mode);
    return cell_text(std::string(bytes), mode);
}

std::string mysql_bit_literal(std::string_view bytes, unsigned long width) {
    std::string bits;
    bits.reserve(bytes.size() * 8);
    for (char byte : bytes) {
        for (int bit = 7; bit >= 0; --bit)
            bits += ((static_cast<unsigned char>(byte) >> bit) & 1) ? '1' : '0';
    }
    // The bytes carry whole octets: keep the column's width, and at least one digit.
    const std::size_t keep = std::max<std::size_t>(1, std::min<std::size_t>(width, 64));
    const std::size_t first_one = bits.find('1');
    std::size_t start = bits.size() > keep ? bits.size() - keep : 0;
    if (first_one != std::string::npos && first_one < start) start = first_one;
    std::string literal = "b'";
    // When the bytes hold fewer bits than the width, zeros are added in front: width 12 and one
    // byte 0x03 give b'000000000011'.
    if (bits.size() - start < keep) literal.append(keep - (bits.size() - start), '0');
    literal.append(bits, start);
    literal += '\'';
    return literal;
}

Cell mysql_field_cell(std::string_view bytes, const MYSQL_FIELD& field, CellText mode) {
    // For a BIT column `field.length` is its width in bits.
    if (field.type == MYSQL_TYPE_BIT) return mysql_bit_literal(bytes, field.length);
    return mysql_text_cell(bytes, field.type, mode);
}

}  // namespace db_client
