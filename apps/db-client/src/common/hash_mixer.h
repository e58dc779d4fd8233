#pragma once
// A small FNV-1a style hash for noticing that some inputs changed between frames: equal inputs give equal
// values, and a collision only costs one missed refresh. Never for values an outsider chooses.

#include <bit>
#include <cstdint>
#include <string_view>

namespace db_client {

class HashMixer {
  public:
    void add(std::uint64_t value) {
        hash_ ^= value;
        hash_ *= kPrime;
        hash_ ^= hash_ >> 29;
    }
    /// The text and its end, so "ab","c" and "a","bc" differ.
    void add(std::string_view text) {
        for (unsigned char c : text) {
            hash_ ^= c;
            hash_ *= kPrime;
        }
        add(std::uint64_t{0x1ff});
    }
    /// Where a buffer lives: a list replaced by another shows as another address.
    void add_address(const void* pointer) {
        add(static_cast<std::uint64_t>(std::bit_cast<std::uintptr_t>(pointer)));
    }
    std::uint64_t value() const { return hash_; }

  private:
    static constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace db_client
