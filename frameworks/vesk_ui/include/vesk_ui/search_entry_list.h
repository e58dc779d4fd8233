// Search entries stored compactly. A big database publishes hundreds of thousands of entries; as separate
// `SearchEntry` values each would cost several allocations and some 300 bytes. Here every text of every entry
// lives in one buffer, and the fields most entries share (provider, kind, action label, action id) are kept
// once each, so building, indexing and releasing a list touches a few large arrays only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk_ui/large_array_allocator.h"

namespace vesk_ui::search {

struct SearchEntry;

/// An append-only list of search entries.
class SearchEntryList {
  public:
    /// One entry's fields as views; `add` copies them.
    struct Fields {
        std::string_view provider;
        std::string_view title;
        std::optional<std::string_view> subtitle;
        std::optional<std::string_view> extra_words;
        std::string_view kind;
        std::string_view action_label;
        std::string_view resource_id;
        std::string_view action_id;
        std::uint8_t demotion = 0;
    };

    SearchEntryList() = default;
    /// The list of `entries`, in their order.
    SearchEntryList(const std::vector<SearchEntry>& entries);  // NOLINT(google-explicit-constructor)
    SearchEntryList(std::initializer_list<SearchEntry> entries);

    /// Makes room for `entries` more entries holding `text_bytes` more bytes of text. Room never used costs
    /// address space only.
    void reserve(std::size_t entries, std::size_t text_bytes);
    /// Appends an entry. Returns false (and adds nothing) when the list's text would pass 4 GiB.
    bool add(const Fields& fields);
    bool add(const SearchEntry& entry);

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    /// The entry at `i` as a value of its own.
    SearchEntry at(std::size_t i) const;

    std::string_view provider(std::size_t i) const { return shared_[rows_[i].provider]; }
    std::string_view title(std::size_t i) const { return text(rows_[i].title); }
    std::optional<std::string_view> subtitle(std::size_t i) const;
    std::optional<std::string_view> extra_words(std::size_t i) const;
    std::string_view kind(std::size_t i) const { return shared_[rows_[i].kind]; }
    std::string_view action_label(std::size_t i) const { return shared_[rows_[i].action_label]; }
    std::string_view resource_id(std::size_t i) const { return text(rows_[i].resource_id); }
    std::string_view action_id(std::size_t i) const { return shared_[rows_[i].action_id]; }
    std::uint8_t demotion(std::size_t i) const { return rows_[i].demotion; }

  private:
    struct Slice {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Row {
        Slice title;
        Slice subtitle;
        Slice extra_words;
        Slice resource_id;
        std::uint32_t provider = 0;
        std::uint32_t kind = 0;
        std::uint32_t action_label = 0;
        std::uint32_t action_id = 0;
        std::uint8_t demotion = 0;
        bool has_subtitle = false;
        bool has_extra_words = false;
    };

    std::string_view text(Slice slice) const { return {text_.data() + slice.offset, slice.size}; }
    Slice append(std::string_view text);
    /// The id of a shared field's text, adding it when new.
    std::uint32_t share(std::string_view text, std::uint32_t& last);

    std::vector<Row, LargeArrayAllocator<Row>> rows_;
    std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char>> text_;
    std::vector<std::string> shared_;
    std::unordered_map<std::string, std::uint32_t> shared_ids_;
    // Consecutive entries mostly share these: the last id of each field is tried first.
    std::uint32_t last_provider_ = 0;
    std::uint32_t last_kind_ = 0;
    std::uint32_t last_label_ = 0;
    std::uint32_t last_action_ = 0;
};

}  // namespace vesk_ui::search
