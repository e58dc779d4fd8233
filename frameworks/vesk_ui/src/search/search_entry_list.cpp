/*
 * Stores search entries compactly: every free-text field (title, subtitle, extra words, resource
 * id) is appended to one shared byte buffer and kept in a row as an offset-and-length slice, while
 * provider, kind, action label and action id are interned into a shared string table and kept as
 * ids. Each add call checks the byte budget before writing anything, then appends the text and
 * interns the repeated fields, with one remembered id per field so runs of identical values skip
 * the map lookup. Readers take a row index, and at() copies a row back out into a standalone
 * SearchEntry.
 */
#include "vesk_ui/search_entry_list.h"

#include <limits>

#include "vesk_ui/search.h"

namespace vesk_ui::search {

SearchEntryList::SearchEntryList(const std::vector<SearchEntry>& entries) {
    rows_.reserve(entries.size());
    for (const SearchEntry& entry : entries) add(entry);
}

SearchEntryList::SearchEntryList(std::initializer_list<SearchEntry> entries) {
    rows_.reserve(entries.size());
    for (const SearchEntry& entry : entries) add(entry);
}

// Both counts are added to what is already stored, so this asks for room for that many more
// entries and bytes.
void SearchEntryList::reserve(std::size_t entries, std::size_t text_bytes) {
    rows_.reserve(rows_.size() + entries);
    text_.reserve(text_.size() + text_bytes);
}

// The slice records the buffer length before the append as its offset: with 10 bytes stored,
// appending "abc" yields offset 10, length 3 and leaves 13 bytes.
SearchEntryList::Slice SearchEntryList::append(std::string_view text) {
    const Slice slice{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size())};
    text_.append(text);
    return slice;
}

// last is the caller's per-field hint; if the string equals the one it names, the map is skipped.
// A new string gets the next index of shared_, so ids stay equal to positions, and a string seen
// before keeps its first id.
std::uint32_t SearchEntryList::share(std::string_view text, std::uint32_t& last) {
    if (last < shared_.size() && shared_[last] == text) return last;
    const auto [it, added] =
        shared_ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(shared_.size()));
    if (added) shared_.emplace_back(text);
    last = it->second;
    return last;
}

bool SearchEntryList::add(const Fields& fields) {
    const std::size_t bytes = fields.title.size() + fields.subtitle.value_or("").size() +
                              fields.extra_words.value_or("").size() + fields.resource_id.size();
    // Checked before anything is appended, so a refused entry leaves the list unchanged; slice
    // offsets and lengths are 32-bit and must stay within that range.
    if (text_.size() + bytes > std::numeric_limits<std::uint32_t>::max()) return false;
    Row row;
    row.title = append(fields.title);
    if (fields.subtitle) {
        row.subtitle = append(*fields.subtitle);
        row.has_subtitle = true;
    }
    if (fields.extra_words) {
        row.extra_words = append(*fields.extra_words);
        row.has_extra_words = true;
    }
    row.resource_id = append(fields.resource_id);
    row.provider = share(fields.provider, last_provider_);
    row.kind = share(fields.kind, last_kind_);
    row.action_label = share(fields.action_label, last_label_);
    row.action_id = share(fields.action_id, last_action_);
    row.demotion = fields.demotion;
    rows_.push_back(row);
    return true;
}

bool SearchEntryList::add(const SearchEntry& entry) {
    Fields fields{entry.provider,
                  entry.title,
                  std::nullopt,
                  std::nullopt,
                  entry.kind,
                  entry.action_label,
                  entry.target.resource_id,
                  entry.target.action_id,
                  entry.demotion};
    // Optional texts are copied only when present, which keeps an absent subtitle distinct from an
    // empty one.
    if (entry.subtitle) fields.subtitle = *entry.subtitle;
    if (entry.extra_words) fields.extra_words = *entry.extra_words;
    return add(fields);
}

std::optional<std::string_view> SearchEntryList::subtitle(std::size_t i) const {
    // i is not range-checked and must be a valid row index.
    if (!rows_[i].has_subtitle) return std::nullopt;
    return text(rows_[i].subtitle);
}

std::optional<std::string_view> SearchEntryList::extra_words(std::size_t i) const {
    if (!rows_[i].has_extra_words) return std::nullopt;
    return text(rows_[i].extra_words);
}

// Text is copied into owned strings, so the returned entry does not point into this list's
// buffers.
SearchEntry SearchEntryList::at(std::size_t i) const {
    SearchEntry entry;
    entry.provider = provider(i);
    entry.title = title(i);
    if (const auto sub = subtitle(i)) entry.subtitle = std::string(*sub);
    if (const auto extra = extra_words(i)) entry.extra_words = std::string(*extra);
    entry.kind = kind(i);
    entry.action_label = action_label(i);
    entry.target = SearchTarget{std::string(resource_id(i)), std::string(action_id(i))};
    entry.demotion = demotion(i);
    return entry;
}

}  // namespace vesk_ui::search
