/*
 * Turns engine values into cells and texts and bounds how much a result keeps. Engines cut texts
 * and blobs per cell with cell_text and blob_cell, then hand each row to RowCollector, which
 * checks fits_budget against its running weight and cell totals before keeping the row, and
 * finally moves the rows into a QueryResult. Reals get their shortest round-trip text from
 * std::to_chars, laid out again in fixed notation for moderate exponents, and display_text gives
 * each cell kind its grid text. Statements are trimmed of Unicode white space by decoding UTF-8
 * from both ends.
 */
#include "db/results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/utf8.h"

namespace db_client {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Clamps at the maximum instead of wrapping, so a huge total still fails the budget checks.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

bool is_unicode_space(char32_t c) {
    // Tested code point by code point; anything not listed here stops trim_statement's walk, and
    // so does a malformed byte.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string format_fixed(const char* format, double value) {
    char buffer[400];  // fixed notation of the largest double needs 309 digits plus decimals
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Bytes of hex a blob's display text shows before "…".
constexpr std::size_t kBlobPrefixBytes = 8;

// Writes the shortest round-trip digits of `value` (finite) in PostgreSQL's layout: fixed notation when the
// decimal exponent is within [-4, fixed_below), otherwise the exponent form that std::to_chars writes.
template <class Float>
std::string shortest_real_text(Float value, int fixed_below) {
    // to_chars would write "nan" and "inf", so these two cases are spelled out first.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    // Scientific format without a precision gives the shortest digits that read back to the same
    // value, such as "1.2345e+03" for 1234.5.
    const auto end =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific).ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = scientific.find('e');
    int exponent = 0;
    // from_chars does not accept a leading '+', so that character is skipped; a '-' is parsed as
    // part of the exponent.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    // With fixed_below 15, 1e-05 stays "1e-05" and 1e+15 stays "1e+15"; exponents from -4 to 14
    // are laid out below.
    if (exponent < -4 || exponent >= fixed_below) return std::string(scientific);

    std::string_view mantissa = scientific.substr(0, e);
    std::string text;
    if (mantissa.front() == '-') {
        text += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // Worked cases: 0.00012 ("1.2e-04") gives "0.", three zeros and "12"; 100000 ("1e+05") gives
    // "1" padded with five zeros; 1234.5 (digits "12345", exponent 3) puts the point after four
    // digits, giving "1234.5".
    if (exponent < 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    } else if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
        text += digits;
        text.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        text.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
        text += '.';
        text.append(digits, static_cast<std::size_t>(exponent) + 1);
    }
    return text;
}

}  // namespace

std::string limit_cell_text(std::string text) {
    if (text.size() <= kMaxCellTextBytes) return text;
    // The loop steps back while the byte at cut continues a character, so the kept part ends just
    // before the first byte of a character.
    std::size_t cut = kMaxCellTextBytes;
    while (cut > 0 && is_continuation(text[cut])) --cut;
    // A copy of the kept part: resizing would keep the whole text's allocation alive in the result.
    std::string kept;
    kept.reserve(cut + kTruncatedSuffix.size());
    kept.append(text, 0, cut);
    kept += kTruncatedSuffix;
    return kept;
}

// The shortest cut text is 16,384 - 3 bytes plus the suffix; a shorter text is not reported as cut
// even when it ends with the suffix.
bool is_cut_cell_text(std::string_view text) {
    // A cut backs off at most three continuation bytes to stay on a character boundary.
    return text.size() >= kMaxCellTextBytes - 3 + kTruncatedSuffix.size() && text.ends_with(kTruncatedSuffix);
}

std::string cell_text(std::string text, CellText mode) {
    // Whole returns the text untouched.
    return mode == CellText::Limited ? limit_cell_text(std::move(text)) : text;
}

BlobCell blob_cell(std::string_view bytes, CellText mode) {
    const std::size_t kept =
        mode == CellText::Limited ? std::min(bytes.size(), kMaxCellTextBytes) : bytes.size();
    // size records the full length even when only 16,384 bytes are kept, which is what
    // BlobCell::cut compares against.
    return BlobCell{bytes.size(), std::string(bytes.substr(0, kept))};
}

std::uint64_t cell_weight(const Cell& cell) {
    // The indices follow the order of Cell's alternatives: 1 Integer, 2 Real and 5 Real4 count 8,
    // 3 Text counts its bytes, 4 Blob counts its kept bytes, and NULL counts 0.
    switch (cell.index()) {
        case 1:
        case 2:
        case 5:
            return 8;
        case 3:
            return std::get<std::string>(cell).size();
        case 4:
            return std::get<BlobCell>(cell).bytes.size();
        default:
            return 0;
    }
}

bool fits_budget(std::uint64_t weight_so_far, std::uint64_t cells_so_far, const Row& row) {
    std::uint64_t weight = 0;
    // The row's weight is summed before it is added to the totals, so a row is accepted or refused
    // as a whole.
    for (const Cell& cell : row) weight = saturating_add(weight, cell_weight(cell));
    return saturating_add(weight_so_far, weight) <= kMaxResultWeight &&
           saturating_add(cells_so_far, row.size()) <= kMaxResultCells;
}

std::string format_real(double value) {
    // Fixed notation runs up to exponent 14 for a double; the float overload switches to exponent
    // form above 5.
    return shortest_real_text(value, 15);
}

std::string format_real(float value) {
    return shortest_real_text(value, 6);
}

bool is_real_cell(const Cell& cell) {
    return std::holds_alternative<double>(cell) || std::holds_alternative<float>(cell);
}

bool is_number_cell(const Cell& cell) {
    return std::holds_alternative<std::int64_t>(cell) || is_real_cell(cell);
}

std::optional<double> number_value(const Cell& cell) {
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*integer);
    if (const auto* real = std::get_if<double>(&cell)) return *real;
    if (const auto* real4 = std::get_if<float>(&cell)) return static_cast<double>(*real4);
    return std::nullopt;
}

std::string hex_bytes_text(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "\\x";
    text.reserve(2 + 2 * bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

std::string display_text(const Cell& cell) {
    // The switch is on the index, so the cases depend on the order of Cell's alternatives; the
    // default case is Real4.
    switch (cell.index()) {
        case 0:
            return "NULL";
        case 1:
            return std::to_string(std::get<std::int64_t>(cell));
        case 2:
            return format_real(std::get<double>(cell));
        case 3:
            return std::get<std::string>(cell);
        case 4: {
            const BlobCell& blob = std::get<BlobCell>(cell);
            // A 2048-byte blob shows "«2048 bytes»", then " 0x" and the hex of its first 8 bytes
            // with hex_bytes_text's "\x" dropped, then "…" because the value holds more bytes than
            // are shown; a blob with no kept bytes shows only its size.
            std::string text = "«" + std::to_string(blob.size) + " bytes»";
            if (blob.bytes.empty()) return text;
            const std::string_view shown = std::string_view(blob.bytes).substr(0, kBlobPrefixBytes);
            text += " 0x";
            text += hex_bytes_text(shown).substr(2);
            if (blob.size > shown.size()) text += "…";
            return text;
        }
        default:
            return format_real(std::get<float>(cell));
    }
}

std::string summary_text(const QueryResult& result) {
    const std::string elapsed = format_fixed("%.1f", result.elapsed_ms) + " ms";
    if (result.returns_rows) {
        // The "+" marks a result whose collection stopped before every row was kept.
        return std::to_string(result.rows.size()) + " rows" + (result.truncated ? "+" : "") + " · " + elapsed;
    }
    // A statement without an affected count reports 0.
    return std::to_string(result.rows_affected.value_or(0)) + " rows affected · " + elapsed;
}

std::string_view no_columns_text(const QueryResult& result) {
    return result.returns_rows ? "Query returned no columns." : "Statement executed.";
}

std::string_view trim_statement(std::string_view sql) {
    std::size_t begin = 0;
    while (begin < sql.size()) {
        char32_t c = 0;
        const std::size_t len = utf8_decode_at(sql, begin, c);
        if (len == 0 || !is_unicode_space(c)) break;
        begin += len;
    }
    std::size_t end = sql.size();
    // Walks back over continuation bytes to the first byte of the last character and accepts it
    // only when it decodes to exactly the bytes up to end; a malformed tail stops the trimming.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(sql[start])) --start;
        char32_t c = 0;
        if (utf8_decode_at(sql, start, c) != end - start || !is_unicode_space(c)) break;
        end = start;
    }
    return sql.substr(begin, end - begin);
}

QueryResult empty_statement_result() {
    return QueryResult{};
}

double elapsed_ms_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Whole seconds are split from the remaining nanoseconds, each count is converted to double,
    // and the sum is scaled to milliseconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

bool RowCollector::push(Row row) {
    // The budget is checked before anything is counted, so a refused row changes neither the
    // totals nor the rows and only sets truncated_.
    if (!fits_budget(weight_, cells_, row)) {
        truncated_ = true;
        return false;
    }
    for (const Cell& cell : row) weight_ = saturating_add(weight_, cell_weight(cell));
    cells_ = saturating_add(cells_, row.size());
    rows_.push_back(std::move(row));
    return true;
}

// Rvalue-qualified because it moves the kept rows out; column_kinds and rows_affected stay empty
// in the result.
QueryResult RowCollector::finish(std::vector<std::string> columns, double elapsed_ms) && {
    QueryResult result;
    result.columns = std::move(columns);
    result.rows = std::move(rows_);
    result.elapsed_ms = elapsed_ms;
    result.returns_rows = true;
    result.truncated = truncated_;
    return result;
}

}  // namespace db_client
