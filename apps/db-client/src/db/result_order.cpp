/*
 * Orders result rows by one column: each cell becomes a SortKey once per sort, keys are compared
 * three-way, and a stable sort over row indices gives the display order. Plain columns are first
 * scanned to decide whether all their values are decimal texts, while columns whose kind the
 * engine named go through typed_sort_key instead. Text keys use lower_case, which keeps ASCII on a
 * fast path and otherwise decodes UTF-8 and lowers through a C.UTF-8 locale opened once. Decimal
 * texts are compared by splitting them into sign, integer digits and fraction digits, never
 * through floating point.
 */
#include "db/result_order.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "common/utf8.h"

namespace db_client {

namespace {

// The C.UTF-8 locale carries the Unicode case tables; it is opened once and never changed. Without it
// (a stripped system) only ASCII letters are lowered.
locale_t unicode_ctype() {
    // newlocale returns a zero locale_t when it fails; the static keeps that answer too, and the
    // helpers below test for it before calling the _l functions.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

char32_t lower_code_point(char32_t c, locale_t locale) {
    // ASCII is lowered without the locale so that it works even when C.UTF-8 is missing: 'A' to
    // 'Z' plus 32 gives 'a' to 'z'.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (locale == locale_t{}) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

bool is_letter(char32_t c, locale_t locale) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Non-ASCII code points count as letters only through the locale; without it they never do,
    // which also switches off the final-sigma rule below.
    return locale != locale_t{} && iswalpha_l(static_cast<wint_t>(c), locale) != 0;
}

}  // namespace

std::string lower_case(std::string_view text) {
    // Pure ASCII text needs no decoding: each byte maps to itself or its lower-case letter, so the
    // output has the same length.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return out;
    }
    const locale_t locale = unicode_ctype();
    std::string out;
    out.reserve(text.size());
    bool after_letter = false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t len = utf8_decode_at(text, i, c);
        // A zero length marks a malformed byte: it is copied as it is and ends a word for the
        // sigma rule.
        if (len == 0) {
            out.push_back(text[i]);
            ++i;
            after_letter = false;
            continue;
        }
        // U+0130 lowers to two code points, 'i' followed by U+0307, rather than to a single one.
        if (c == 0x130) {
            append_utf8(out, U'i');
            append_utf8(out, 0x307);
        } else if (c == 0x3A3) {
            // Capital sigma becomes final sigma U+03C2 only when a letter precedes it and none
            // follows: in "ΟΔΟΣ" the last sigma has a letter before it and nothing after, so it
            // becomes ς, while a lone "Σ" becomes σ.
            char32_t next = 0;
            const bool letter_follows =
                i + len < text.size() && utf8_decode_at(text, i + len, next) > 0 && is_letter(next, locale);
            append_utf8(out, after_letter && !letter_follows ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, lower_code_point(c, locale));
        }
        // Set after the append so that the sigma test sees whether the previous character was a
        // letter.
        after_letter = is_letter(c, locale);
        i += len;
    }
    return out;
}

// Tracing "-12.50": the sign is skipped, digits run to index 3, a '.' follows and digits run to
// the end, so it is true; "12." fails because no digit follows the point, and ".5" fails because
// none precedes it.
bool is_decimal_text(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const auto digits_from = [&](std::size_t start) {
        std::size_t end = start;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end;
    };
    const std::size_t int_end = digits_from(i);
    if (int_end == i) return false;
    if (int_end == text.size()) return true;
    if (text[int_end] != '.') return false;
    const std::size_t frac_end = digits_from(int_end + 1);
    return frac_end > int_end + 1 && frac_end == text.size();
}

namespace {

// A decimal text split into its sign and its significant digits: the integer part without leading zeros
// and the fraction without trailing zeros, so equal values have equal parts.
struct DecimalParts {
    bool negative = false;
    std::string_view integer;
    std::string_view fraction;
};

// Only given texts that is_decimal_text accepts, so after the sign there are digits with at most
// one point; "-00.500" gives negative, an empty integer and the fraction "5".
DecimalParts decimal_parts(std::string_view text) {
    DecimalParts parts;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        parts.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    std::string_view integer = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    parts.integer = integer;
    parts.fraction = fraction;
    if (integer.empty() && fraction.empty()) parts.negative = false;  // -0 is 0
    return parts;
}

int sign_of(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

}  // namespace

// The signs decide first; decimal_parts never marks a zero negative, so "-0" and "0" reach the
// magnitude step and compare equal.
int compare_decimal_texts(std::string_view a, std::string_view b) {
    const DecimalParts x = decimal_parts(a);
    const DecimalParts y = decimal_parts(b);
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    // Magnitudes: more integer digits is larger, then digit by digit; a fraction that is a proper prefix
    // of the other (after dropping trailing zeros) is smaller.
    int magnitude = 0;
    if (x.integer.size() != y.integer.size()) {
        magnitude = x.integer.size() < y.integer.size() ? -1 : 1;
    } else {
        magnitude = sign_of(x.integer.compare(y.integer));
        if (magnitude == 0) magnitude = sign_of(x.fraction.compare(y.fraction));
    }
    // For two negatives the magnitude order is reversed: "-10" against "-9" has magnitude 1 and
    // returns -1, while "0.5" against "0.51" compares the fractions "5" and "51" and returns -1.
    return x.negative ? -magnitude : magnitude;
}

bool is_decimal_column(const QueryResult& result, std::size_t column) {
    bool any = false;
    for (const Row& row : result.rows) {
        // Missing and NULL cells neither count nor disqualify; any other non-text cell, or any
        // text that is not decimal, makes the whole column not decimal.
        if (column >= row.size() || std::holds_alternative<NullCell>(row[column])) continue;
        const auto* text = std::get_if<std::string>(&row[column]);
        if (text == nullptr || !is_decimal_text(*text)) return false;
        any = true;
    }
    // A column holding only NULL or missing cells is not decimal.
    return any;
}

SortKey sort_key(const Row& row, std::size_t column, bool decimal_column) {
    if (column >= row.size()) return {};
    const Cell& cell = row[column];
    SortKey key;
    if (std::holds_alternative<NullCell>(cell)) {
        key.kind = SortKey::Kind::Null;
        return key;
    }
    // Decimal keys keep the raw text in lowered so that compare_decimal_texts can read it; rank
    // stays 0.
    if (const auto* text = std::get_if<std::string>(&cell); decimal_column && text != nullptr) {
        key.kind = SortKey::Kind::Decimal;
        key.lowered = *text;
        return key;
    }
    // Every other cell keeps its lower-cased display text, which decides comparisons with keys of
    // a different kind; number cells also carry their value as a double.
    key.lowered = lower_case(display_text(cell));
    if (const std::optional<double> number = number_value(cell)) {
        key.kind = SortKey::Kind::Number;
        key.number = *number;
    } else {
        key.kind = SortKey::Kind::Other;
    }
    return key;
}

SortKey typed_sort_key(const Row& row, std::size_t column, ColumnTextKind kind) {
    const auto* text = column < row.size() ? std::get_if<std::string>(&row[column]) : nullptr;
    // Non-text cells (NULL, numbers, blobs, missing) and Plain columns sort exactly as in a plain
    // column that is not decimal.
    if (text == nullptr || kind == ColumnTextKind::Plain) return sort_key(row, column, false);
    SortKey key;
    key.lowered = *text;
    if (kind == ColumnTextKind::Decimal) {
        // The server orders -Infinity below every number, then Infinity, then NaN above all.
        if (*text == "-Infinity") {
            key.rank = -1;
        } else if (*text == "Infinity") {
            key.rank = 1;
        } else if (*text == "NaN") {
            key.rank = 2;
        } else if (!is_decimal_text(*text)) {
            // A text that is neither one of the three names nor a decimal falls back to a
            // display-text key, so it compares with Decimal keys as text.
            return sort_key(row, column, false);
        }
        key.kind = SortKey::Kind::Decimal;
        return key;
    }
    // temporal_key decides which texts read as values of kind; a text it does not read sorts as
    // plain text.
    if (const auto temporal = temporal_key(*text, kind)) {
        key.kind = SortKey::Kind::Temporal;
        key.temporal = *temporal;
        return key;
    }
    return sort_key(row, column, false);
}

int compare_sort_keys(const SortKey& a, const SortKey& b) {
    using Kind = SortKey::Kind;
    // Absent and Null are tested before any other kind, so in ascending order they sort below
    // every value, whatever the other key holds.
    if (a.kind == Kind::Absent || b.kind == Kind::Absent) {
        return a.kind == b.kind ? 0 : (a.kind == Kind::Absent ? -1 : 1);
    }
    if (a.kind == Kind::Null || b.kind == Kind::Null) {
        return a.kind == b.kind ? 0 : (a.kind == Kind::Null ? -1 : 1);
    }
    if (a.kind == Kind::Number && b.kind == Kind::Number) {
        // NaN compares equal to everything so that it never moves rows around.
        if (a.number < b.number) return -1;
        if (b.number < a.number) return 1;
        return 0;
    }
    // Special names compare by rank alone, so "NaN" equals "NaN"; only two plain decimal texts
    // (rank 0) are compared digit by digit.
    if (a.kind == Kind::Decimal && b.kind == Kind::Decimal) {
        if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
        return a.rank == 0 ? compare_decimal_texts(a.lowered, b.lowered) : 0;
    }
    if (a.kind == Kind::Temporal && b.kind == Kind::Temporal) {
        if (a.temporal == b.temporal) return 0;
        return a.temporal < b.temporal ? -1 : 1;
    }
    // Keys of different kinds, such as a Number against an Other, end up here and compare by their
    // lowered texts byte by byte.
    const int order = a.lowered.compare(b.lowered);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::vector<std::size_t> sorted_row_order(const QueryResult& result, std::optional<std::size_t> column,
                                          SortDirection direction) {
    const std::size_t rows = result.rows.size();
    std::vector<std::size_t> order(rows);
    for (std::size_t i = 0; i < rows; ++i) order[i] = i;
    // Without a valid column, or with fewer than two rows, the identity order is returned
    // unsorted.
    if (!column || rows < 2 || *column >= result.columns.size()) return order;

    const ColumnTextKind kind =
        *column < result.column_kinds.size() ? result.column_kinds[*column] : ColumnTextKind::Plain;
    // The decimal scan runs only for Plain columns; typed columns already say whether their texts
    // are decimal.
    const bool decimal = kind == ColumnTextKind::Plain && is_decimal_column(result, *column);
    std::vector<SortKey> keys;
    keys.reserve(rows);
    // Keys are built once per row and indexed by row index, so the comparator does no conversion.
    for (const Row& row : result.rows)
        keys.push_back(kind == ColumnTextKind::Plain ? sort_key(row, *column, decimal)
                                                     : typed_sort_key(row, *column, kind));
    // Multiplying by -1 reverses every comparison, so in descending order absent and NULL cells
    // come last; equal keys still compare as 0, and stable_sort keeps their rows in result order.
    const int sign = direction == SortDirection::Ascending ? 1 : -1;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare_sort_keys(keys[a], keys[b]) * sign < 0;
    });
    return order;
}

}  // namespace db_client
