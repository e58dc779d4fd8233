#pragma once
// The visible code points of a text with a gap of free room where the last edit was, so that an edit moves
// only the code points between it and the edit before (typing moves none), not half the text.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace crdt {

/// Code points with a movable gap (see the file comment). Not thread-safe.
class GapText {
  public:
    /// Number of code points.
    std::size_t size() const { return buffer_.size() - gap_length(); }
    /// The code point at `index` (< size()).
    char32_t operator[](std::size_t index) const {
        return buffer_[index < gap_start_ ? index : index + gap_length()];
    }
    /// All code points, in at most two pieces: before and after the gap.
    std::u32string_view before_gap() const { return {buffer_.data(), gap_start_}; }
    std::u32string_view after_gap() const { return {buffer_.data() + gap_end_, buffer_.size() - gap_end_}; }
    /// The code points [position, position + count) as one string.
    std::u32string substr(std::size_t position, std::size_t count) const {
        std::u32string out;
        out.reserve(count);
        for (std::size_t i = position; i < position + count; ++i) out.push_back((*this)[i]);
        return out;
    }
    /// The code points [position, position + count) as one view: directly when they do not straddle the gap,
    /// else copied into `scratch`.
    std::u32string_view view(std::size_t position, std::size_t count, std::u32string& scratch) const {
        if (position + count <= gap_start_) return {buffer_.data() + position, count};
        if (position >= gap_start_) return {buffer_.data() + position + gap_length(), count};
        scratch = substr(position, count);
        return scratch;
    }

    /// Makes room for `count` code points at `position` and returns where to write them.
    char32_t* insert(std::size_t position, std::size_t count) {
        assert(position <= size() && "insert within the text");
        if (gap_length() < count) grow(count);
        move_gap(position);
        char32_t* at = buffer_.data() + gap_start_;
        gap_start_ += count;
        return at;
    }
    /// Inserts `chars` at `position`.
    void insert(std::size_t position, std::u32string_view chars) {
        std::copy(chars.begin(), chars.end(), insert(position, chars.size()));
    }
    /// Removes the code points [position, position + count).
    void erase(std::size_t position, std::size_t count) {
        assert(position + count <= size() && "erase within the text");
        move_gap(position);
        gap_end_ += count;
    }
    /// Makes room for `count` code points in all without moving them again.
    void reserve(std::size_t count) {
        if (count > size() && gap_length() < count - size()) grow(count - size());
    }

  private:
    std::size_t gap_length() const { return gap_end_ - gap_start_; }

    void move_gap(std::size_t position) {
        if (position < gap_start_) {
            const std::size_t moved = gap_start_ - position;
            std::copy_backward(buffer_.begin() + static_cast<std::ptrdiff_t>(position),
                               buffer_.begin() + static_cast<std::ptrdiff_t>(gap_start_),
                               buffer_.begin() + static_cast<std::ptrdiff_t>(gap_end_));
            gap_start_ -= moved;
            gap_end_ -= moved;
        } else if (position > gap_start_) {
            const std::size_t moved = position - gap_start_;
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(gap_end_),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(gap_end_ + moved),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(gap_start_));
            gap_start_ += moved;
            gap_end_ += moved;
        }
    }

    // Grows the gap to at least `wanted` and by half the text besides, so that growing is rare.
    void grow(std::size_t wanted) {
        const std::size_t extra = std::max<std::size_t>(wanted, 64 + size() / 2) - gap_length();
        const std::size_t tail = buffer_.size() - gap_end_;
        buffer_.resize(buffer_.size() + extra);
        std::copy_backward(buffer_.begin() + static_cast<std::ptrdiff_t>(gap_end_),
                           buffer_.begin() + static_cast<std::ptrdiff_t>(gap_end_ + tail), buffer_.end());
        gap_end_ += extra;
    }

    std::vector<char32_t> buffer_;
    std::size_t gap_start_ = 0;
    std::size_t gap_end_ = 0;
};

}  // namespace crdt
