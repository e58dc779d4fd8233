// The search catalogue behind the command palette and the global search: providers publish entries (one
// action on one resource each), the catalogue indexes their normalised text by tokens and n-grams, and
// queries return ranked pages.
//
// Ranking, best first: a query word equal to a word of the entry, a word starting with it, a word
// containing it, then entries whose title holds the query's letters in order ("trk" finds "tracks"). Within
// each class a match in the title beats one in the subtitle or extra words, then the entry's demotion (lower
// first), then shorter titles win, then the order of publishing. Every query word must match (in any class);
// the entry's class is its worst word's.
//
// Threads: an index is built by `SearchIndex::build` on any thread (a worker, so the UI thread never waits
// for a big one) and published in one step under the catalogue's write lock; queries, counts and cursor
// checks take the read side only long enough to share the current index, so they run while a publish
// happens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_actions/resource.h"
#include "vesk_base/expected.h"
#include "vesk_ui/large_array_allocator.h"
#include "vesk_ui/search_entry_list.h"

namespace vesk_ui::search {

/// What choosing an entry performs: one action of one resource.
struct SearchTarget {
    std::string resource_id;
    std::string action_id;
    friend bool operator==(const SearchTarget&, const SearchTarget&) = default;
};

/// One searchable thing as a provider publishes it.
struct SearchEntry {
    /// The provider's name shown beside the hit ("Database").
    std::string provider;
    std::string title;
    std::optional<std::string> subtitle;
    /// More words the entry is found by, not shown.
    std::optional<std::string> extra_words;
    /// The resource kind, for the hit's icon ("database.table").
    std::string kind;
    /// The label of the action choosing it performs ("Browse rows").
    std::string action_label;
    SearchTarget target;
    /// Within one match class, entries with a lower demotion rank first (before shorter titles); a provider
    /// uses it to keep its many minor entries (columns) below the major ones (tables) they belong to.
    std::uint8_t demotion = 0;

    /// The stable text of the target's action address.
    std::string action_address() const;
    /// The entry's identity: U+0001, "action", U+001F, then the action address. Equal keys are one hit.
    std::string key() const;
};

/// How a hit matched, best first.
enum class MatchClass : std::uint8_t { WholeWord, WordPrefix, InsideWord, Subsequence };

/// One ranked hit.
struct SearchResult {
    SearchEntry entry;
    MatchClass match = MatchClass::WholeWord;
    /// True when the match was found in the title (rather than the subtitle or extra words).
    bool in_title = true;

    /// The stable text of the hit's action address (what dispatch and resolution are keyed by).
    std::string action_address() const { return entry.action_address(); }
};

/// Where a paged query continues; valid for the index it was made from.
struct SearchCursor {
    std::uint64_t generation = 0;
    /// The normalised query text.
    std::string query;
    std::size_t offset = 0;
    friend bool operator==(const SearchCursor&, const SearchCursor&) = default;
};

/// One page of hits, and the cursor of the next page when there is one.
struct SearchPage {
    std::vector<SearchResult> results;
    std::optional<SearchCursor> next;
};

/// Counts of the published index.
struct SearchStats {
    std::size_t entry_count = 0;
    std::size_t token_count = 0;
    std::size_t gram_count = 0;
    /// Grows with every publish.
    std::uint64_t generation = 0;
};

/// Why a publish or a query failed.
struct SearchCatalogError {
    enum class Kind : std::uint8_t {
        /// An entry without a resource id or action id cannot be chosen.
        EntryWithoutTarget,
        /// The cursor belongs to an earlier publish or another query.
        StaleCursor,
    };
    Kind kind = Kind::EntryWithoutTarget;
    std::string message;

    /// The message, for logs and status texts.
    const std::string& text() const { return message; }
};

/// Lower-cases `text` (ASCII, Greek and Cyrillic capitals), folds accented Latin letters to their base
/// letters ("É" to "e", "ß" to "ss"), drops combining marks and malformed bytes, collapses white space runs
/// to one space and trims.
std::string normalize_search_text(std::string_view text);
/// The words of a normalised text: runs of letters and digits (any non-ASCII character counts as a letter),
/// in order, repeats included.
std::vector<std::string> index_tokens(std::string_view normalized);
/// The n-grams the index keeps for a normalised text: every trigram of every word, and a word shorter than
/// three characters whole. Sorted, without repeats.
std::vector<std::string> index_grams(std::string_view normalized);

/// An immutable index over a list of entries. Build it anywhere; share it through the catalogue.
class SearchIndex {
  public:
    /// Indexes `entries` (keeping the first of entries with equal keys). Fails when an entry has no target.
    static vesk::Expected<std::shared_ptr<const SearchIndex>, SearchCatalogError> build(
        SearchEntryList entries);

    /// The ranked hits of `query` from `offset`, at most `limit`, and whether more follow.
    std::vector<SearchResult> query(std::string_view normalized_query, std::size_t offset, std::size_t limit,
                                    bool* more) const;
    std::size_t size() const { return entries_.size(); }
    const SearchEntryList& entries() const { return entries_; }
    /// Distinct words indexed.
    std::size_t token_count() const;
    /// Distinct n-grams indexed.
    std::size_t gram_count() const;

    struct Token;
    struct Gram;

  private:
    SearchIndex() = default;
    static void mark(const Token& token, MatchClass match, std::vector<std::uint8_t>& best);
    /// Lowers `best[entry]` to the rank of each word equal to or starting with `word`.
    void collect_prefixes(std::string_view word, std::vector<std::uint8_t>& best) const;
    /// Lowers `best[entry]` to the rank of each word holding `word` after its start.
    void collect_inside(std::string_view word, std::vector<std::uint8_t>& best) const;

    std::string_view title(std::size_t entry) const {
        const std::uint32_t start = entry == 0 ? 0 : title_ends_[entry - 1];
        return std::string_view(titles_).substr(start, title_ends_[entry] - start);
    }

    SearchEntryList entries_;
    // The normalised titles one after the other; each entry's ends where `title_ends_` says.
    std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char>> titles_;
    std::vector<std::uint32_t, LargeArrayAllocator<std::uint32_t>> title_ends_;
    // The letters and digits present in each title.
    std::vector<std::uint64_t, LargeArrayAllocator<std::uint64_t>> letter_masks_;
    std::vector<Token> vocabulary_;  // sorted by text
    std::vector<Gram> grams_;        // sorted by gram
};

/// The shared catalogue a provider publishes into and searches.
class SearchCatalog {
  public:
    SearchCatalog();

    /// Builds an index of `entries` on the calling thread and publishes it.
    vesk::Expected<void, SearchCatalogError> publish(SearchEntryList entries);
    /// Publishes an index built elsewhere, in one step. The previous index is released on the calling thread
    /// after the lock (a few milliseconds for a big one), so a builder thread is the best caller.
    void publish(std::shared_ptr<const SearchIndex> index);

    /// The page of hits for `text` starting at `offset` (at most `limit`). With a `cursor`, the page starts
    /// at the cursor's offset and fails when the cursor is no longer current or belongs to another query.
    vesk::Expected<SearchPage, SearchCatalogError> query_page(
        std::string_view text, std::size_t offset, std::size_t limit,
        const std::optional<SearchCursor>& cursor) const;
    /// Counts of the published index.
    SearchStats stats() const;
    /// True while `cursor` was made from the index that is still published.
    bool cursor_is_current(const SearchCursor& cursor) const;
    /// The published index (shared; stays valid after a later publish).
    std::shared_ptr<const SearchIndex> index() const;

  private:
    mutable std::shared_mutex lock_;
    std::shared_ptr<const SearchIndex> index_;
    std::uint64_t generation_ = 0;
};

/// A source of search hits the framework's search and command palette ask, in the order of the provider
/// table. Implementations answer from any thread.
class Provider {
  public:
    /// The most hits one query returns.
    static constexpr std::size_t kMaxLimit = 256;

    virtual ~Provider() = default;
    /// An optional property of the provider; none by default.
    virtual std::optional<std::string> property() const { return std::nullopt; }
    /// The name shown beside its hits.
    virtual std::string name() const = 0;
    /// The number of searchable entries, or nothing when the provider has no catalogue (any more).
    virtual std::optional<std::size_t> stats() const = 0;
    /// True while `cursor` still pages the current entries.
    virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
    /// The first hits of `text`, up to the default limit.
    virtual std::vector<SearchResult> query(std::string_view text) const { return query(text, kMaxLimit); }
    /// The first hits of `text`, at most `limit` (capped at `kMaxLimit`).
    virtual std::vector<SearchResult> query(std::string_view text, std::size_t limit) const = 0;
    /// A page of hits.
    virtual vesk::Expected<SearchPage, SearchCatalogError> query_page(
        std::string_view text, std::size_t offset, std::size_t limit,
        const std::optional<SearchCursor>& cursor) const = 0;
    /// The resource a hit's target names, when it still offers the target's action.
    virtual std::optional<vesk_actions::resource::Resource> resolve(const SearchTarget& target) const = 0;
};

}  // namespace vesk_ui::search
