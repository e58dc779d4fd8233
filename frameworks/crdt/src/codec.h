#pragma once
// The byte-level encoding shared by changes and snapshots: bytes, LEB128 varints, zigzag signed varints and
// length-prefixed strings. The reader never reads past its input; a bad read marks it failed.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/change.h"

namespace crdt::codec {

class Writer {
  public:
    void byte(std::uint8_t b) { out_.push_back(b); }
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void svarint(std::int64_t v) {
        varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void bytes(const std::uint8_t* data, std::size_t n) { out_.insert(out_.end(), data, data + n); }
    void string(std::string_view s) {
        varint(s.size());
        bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

  private:
    std::vector<std::uint8_t> out_;
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    bool failed() const { return failed_; }
    bool at_end() const { return pos_ == in_.size(); }

    std::uint8_t byte() {
        if (pos_ >= in_.size()) return fail();
        return in_[pos_++];
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= in_.size()) return fail();
            const std::uint8_t b = in_[pos_++];
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v;
        }
        return fail();
    }
    std::int64_t svarint() {
        const std::uint64_t v = varint();
        return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    bool bytes(std::uint8_t* out, std::size_t n) {
        if (in_.size() - pos_ < n) return fail(), false;
        std::memcpy(out, in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    std::string string() { return std::string(string_view()); }
    /// A length-prefixed string as a view into the input.
    std::string_view string_view() {
        const std::uint64_t n = varint();
        if (failed_ || in_.size() - pos_ < n) return fail(), std::string_view();
        std::string_view s(reinterpret_cast<const char*>(in_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    std::uint8_t fail() {
        failed_ = true;
        pos_ = in_.size();
        return 0;
    }

  private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

/// Writes the payload of a Put, Insert or Set: a tagged scalar or the type of a new object.
void write_value(Writer& w, const OpValue& value);
/// Reads what write_value wrote; fails the reader on an unknown tag.
OpValue read_value(Reader& r);

}  // namespace crdt::codec
