// The lines of an edited text with their lengths in bytes and in code points, so that a byte offset (what
// the editor keeps) and a code point position (what a document counts) convert into each other by looking
// at one line instead of the whole text. Lines sit in chunks of a few hundred, each chunk knowing its
// totals, so finding a line and updating the index after an edit cost about the same in a text of 5,000
// lines as in one of 50,000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk_base/utf8.h"
#include "vesk_ui/edit/text_diff.h"

namespace vesk_ui::edit {

using vesk::utf8::Bytes;
using vesk::utf8::CodePoints;

/// Line lengths of one text (see the file comment). Call `reset` or `apply` after every change of the text.
class LineIndex {
  public:
    LineIndex();

    /// Indexes `text` anew.
    void reset(std::string_view text);
    /// Updates the lines `change` touched; `text` is the text after the change.
    void apply(std::string_view text, const TextChange& change);

    /// The code point position of byte `offset` of `text` (a continuation byte counts as its code point's
    /// start); the text's length past its end.
    CodePoints code_point_of(std::string_view text, Bytes offset) const;
    /// The byte offset of code point `position` of `text`; the text's size past its end.
    Bytes byte_of(std::string_view text, CodePoints position) const;

    /// Number of lines (one more than line breaks).
    std::size_t line_count() const { return line_count_; }
    /// Size of the indexed text.
    Bytes bytes() const { return Bytes{total_bytes_}; }
    CodePoints code_points() const { return CodePoints{total_chars_}; }

  private:
    struct Line {
        std::uint32_t bytes = 0;  // its line break included
        std::uint32_t chars = 0;
    };
    struct Chunk {
        std::vector<Line> lines;
        std::size_t bytes = 0;
        std::size_t chars = 0;
    };
    /// A line found: its chunk, its index there, and where it starts.
    struct Found {
        std::size_t chunk = 0;
        std::size_t line = 0;
        std::size_t byte_start = 0;
        std::size_t char_start = 0;
    };

    enum class Measure { Bytes, CodePoints };
    /// The line holding byte offset or code point `target` (the last line for one past the end).
    Found find(std::size_t target, Measure measure) const;
    static void count_lines(std::string_view text, std::vector<Line>& out);
    void rechunk(std::size_t first_chunk, std::vector<Line> lines, std::size_t chunks_replaced);

    std::vector<Chunk> chunks_;
    std::size_t line_count_ = 1;
    std::size_t total_bytes_ = 0;
    std::size_t total_chars_ = 0;
};

}  // namespace vesk_ui::edit
