/*
 * Keeps the byte and code-point count of each line, grouped into chunks of at most kChunkLines
 * lines with per-chunk and overall totals, so that converting between byte offsets and code-point
 * positions walks chunks and then lines instead of the whole text. reset builds the index from a
 * whole text. apply rebuilds only the chunks a TextChange touches and must see every change in
 * order, since it reads the index as the text before that change. code_point_of and byte_of both
 * call find to reach a line and then count inside that line of the text.
 */
#include "vesk_ui/edit/line_index.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace vesk_ui::edit {

namespace {

// Lines per chunk: small enough that updating one is cheap, large enough that walking the chunks of a long
// text is too.
constexpr std::size_t kChunkLines = 512;

}  // namespace

// Starting from the empty text gives one chunk holding one empty line, which find and apply index
// into.
LineIndex::LineIndex() {
    reset({});
}

// Each line's counts include its '\n'; a code point is counted at every byte that is not a UTF-8
// continuation byte. The piece after the last break is always pushed, even when empty: "ab\nc"
// gives {3,3},{1,1} and "ab\n" gives {3,3},{0,0}.
void LineIndex::count_lines(std::string_view text, std::vector<Line>& out) {
    Line line;
    for (const char c : text) {
        ++line.bytes;
        if (!vesk::utf8::is_continuation(c)) ++line.chars;
        if (c == '\n') {
            out.push_back(line);
            line = Line{};
        }
    }
    out.push_back(line);
}

// Totals are zeroed before rechunk, so replacing no chunks there simply adds the new ones.
void LineIndex::reset(std::string_view text) {
    std::vector<Line> lines;
    count_lines(text, lines);
    chunks_.clear();
    line_count_ = 0;
    total_bytes_ = 0;
    total_chars_ = 0;
    rechunk(0, std::move(lines), 0);
}

// Subtracts the replaced chunks from the totals, then re-splits `lines` into fresh chunks: 1100
// lines become chunks of 512, 512 and 76. Chunks elsewhere are untouched, so chunk sizes across
// the index can be uneven.
void LineIndex::rechunk(std::size_t first_chunk, std::vector<Line> lines, std::size_t chunks_replaced) {
    for (std::size_t i = first_chunk; i < first_chunk + chunks_replaced; ++i) {
        total_bytes_ -= chunks_[i].bytes;
        total_chars_ -= chunks_[i].chars;
        line_count_ -= chunks_[i].lines.size();
    }
    std::vector<Chunk> fresh;
    fresh.reserve((lines.size() + kChunkLines - 1) / kChunkLines);
    for (std::size_t from = 0; from < lines.size(); from += kChunkLines) {
        Chunk chunk;
        const std::size_t to = std::min(lines.size(), from + kChunkLines);
        chunk.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(from),
                           lines.begin() + static_cast<std::ptrdiff_t>(to));
        for (const Line& line : chunk.lines) {
            chunk.bytes += line.bytes;
            chunk.chars += line.chars;
        }
        total_bytes_ += chunk.bytes;
        total_chars_ += chunk.chars;
        line_count_ += chunk.lines.size();
        fresh.push_back(std::move(chunk));
    }
    const auto at = chunks_.begin() + static_cast<std::ptrdiff_t>(first_chunk);
    // Reuse the replaced chunks' places where the counts match, so an edit inside one line moves nothing.
    if (fresh.size() == chunks_replaced) {
        std::move(fresh.begin(), fresh.end(), at);
        return;
    }
    // Otherwise the chunks after the region shift to make or close the gap.
    chunks_.erase(at, at + static_cast<std::ptrdiff_t>(chunks_replaced));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first_chunk),
                   std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

LineIndex::Found LineIndex::find(std::size_t target, Measure measure) const {
    // Both measures walk the same way; `measure` picks which running start the target is compared with.
    const bool by_bytes = measure == Measure::Bytes;
    Found found;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        const Chunk& chunk = chunks_[c];
        const bool last_chunk = c + 1 == chunks_.size();
        const std::size_t chunk_start = by_bytes ? found.byte_start : found.char_start;
        if (!last_chunk && chunk_start + (by_bytes ? chunk.bytes : chunk.chars) <= target) {
            found.byte_start += chunk.bytes;
            found.char_start += chunk.chars;
            continue;
        }
        found.chunk = c;
        for (std::size_t i = 0; i < chunk.lines.size(); ++i) {
            const Line& line = chunk.lines[i];
            found.line = i;
            const std::size_t line_start = by_bytes ? found.byte_start : found.char_start;
            if (i + 1 == chunk.lines.size() || line_start + (by_bytes ? line.bytes : line.chars) > target)
                return found;
            found.byte_start += line.bytes;
            found.char_start += line.chars;
        }
    }
    return found;
}

void LineIndex::apply(std::string_view text, const TextChange& change) {
    if (change.empty()) return;
    // Both ends are looked up in the index of the old text, before anything is rebuilt.
    const Found first = find(change.start, Measure::Bytes);
    const Found last = find(change.old_end, Measure::Bytes);
    const Chunk& last_chunk = chunks_[last.chunk];
    const bool ends_text = last.chunk + 1 == chunks_.size() && last.line + 1 == last_chunk.lines.size();
    // The region ends at the end of the last touched line (its break included) in the old text,
    // then is shifted by delta for the new text: a 2-byte insertion into a line spanning 10..20
    // rebuilds text[10, 22).
    const std::size_t old_end = last.byte_start + last_chunk.lines[last.line].bytes;
    const auto new_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_end) + change.delta());
    assert(new_end <= text.size() && "the index is of the text before the change");

    // The untouched lines before the first touched one in its chunk are kept, so the whole chunk
    // range first..last can be rebuilt in one rechunk call.
    std::vector<Line> lines(chunks_[first.chunk].lines.begin(),
                            chunks_[first.chunk].lines.begin() + static_cast<std::ptrdiff_t>(first.line));
    count_lines(text.substr(first.byte_start, new_end - first.byte_start), lines);
    // The region ends after the last touched line's break: the empty piece after it is no line of its own,
    // unless the region runs to the text's end.
    if (!ends_text && lines.back().bytes == 0) lines.pop_back();
    lines.insert(lines.end(), last_chunk.lines.begin() + static_cast<std::ptrdiff_t>(last.line) + 1,
                 last_chunk.lines.end());
    rechunk(first.chunk, std::move(lines), last.chunk - first.chunk + 1);
}

CodePoints LineIndex::code_point_of(std::string_view text, Bytes offset) const {
    // An offset inside a multi-byte character is floored to that character's start before
    // counting.
    const std::size_t at = vesk::utf8::floor_to_boundary(text, offset.value);
    const Found found = find(at, Measure::Bytes);
    return CodePoints{found.char_start +
                      vesk::utf8::count(text.substr(found.byte_start, at - std::min(at, found.byte_start)))};
}

Bytes LineIndex::byte_of(std::string_view text, CodePoints position) const {
    const Found found = find(position.value, Measure::CodePoints);
    // When the line found starts at or past the end of the text (the empty line after a final
    // break), the answer is the text's size.
    if (found.byte_start >= text.size()) return Bytes{text.size()};
    const Line& line = chunks_[found.chunk].lines[found.line];
    const std::string_view rest = text.substr(found.byte_start, line.bytes);
    const std::size_t wanted = position.value - std::min(position.value, found.char_start);
    return Bytes{found.byte_start + vesk::utf8::byte_offset(rest, wanted)};
}

}  // namespace vesk_ui::edit
