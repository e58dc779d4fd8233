#include "db/mysql/mysql_values.h"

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
    if (!is_valid_utf8(bytes)) return blob_cell(bytes, mode);
    return cell_text(std::string(bytes), mode);
}

}  // namespace db_client
