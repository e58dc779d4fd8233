// Index layout: the words of all entries form one sorted vocabulary, each word with its postings (entry
// index, high bit set when the word is in the title). Trigrams point at vocabulary words, so a search inside
// words looks at the few words holding the query's rarest trigram instead of every entry. Ranking keys are
// packed into one 64-bit number (rank, demotion, title length, publish order) so choosing the top of a page
// is a selection over integers.

#include <algorithm>
#include <limits>
#include <mutex>

#include "vesk_actions/door.h"
#include "vesk_base/utf8.h"
#include "vesk_ui/search.h"

namespace vesk_ui::search {

// A vocabulary word and its postings: entry indices in ascending entry order, with kTitleBit set
// when the word came from that entry's title.
struct SearchIndex::Token {
    std::string text;
    std::vector<std::uint32_t> postings;
};

// A trigram and the positions in the sorted vocabulary_ of the words that hold it, ascending and
// without repeats.
struct SearchIndex::Gram {
    std::string text;
    std::vector<std::uint32_t> tokens;
};

namespace {

// Top bit of a posting. Entry numbers must stay below it, which build checks before indexing.
constexpr std::uint32_t kTitleBit = 0x8000'0000u;
// The largest uint8, so every real rank is below it. Taking std::max across query words therefore
// keeps an entry unmatched if any word missed it.
constexpr std::uint8_t kNoMatch = 0xFF;

/// Decodes one UTF-8 sequence at `i` (advancing it); malformed bytes decode as themselves.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    // i always advances by at least one byte, so callers that loop on it always make progress.
    char32_t c = 0;
    const std::size_t length = vesk::utf8::decode_at(text, i, c, vesk::utf8::Check::Shape);
    if (length == 0) return static_cast<unsigned char>(text[i++]);
    i += length;
    return c;
}

/// The base letters of U+00C0..U+00FF ("" keeps the character).
constexpr const char* kLatin1Folds[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   //
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  //
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   //
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

/// Ranges of U+0100..U+017F and their base letters.
struct FoldRange {
    char32_t first;
    char32_t last;
    const char* base;
};
constexpr FoldRange kLatinExtendedFolds[] = {
    {0x100, 0x105, "a"}, {0x106, 0x10D, "c"}, {0x10E, 0x111, "d"},  {0x112, 0x11B, "e"},  {0x11C, 0x123, "g"},
    {0x124, 0x127, "h"}, {0x128, 0x131, "i"}, {0x132, 0x133, "ij"}, {0x134, 0x135, "j"},  {0x136, 0x138, "k"},
    {0x139, 0x142, "l"}, {0x143, 0x14B, "n"}, {0x14C, 0x151, "o"},  {0x152, 0x153, "oe"}, {0x154, 0x159, "r"},
    {0x15A, 0x161, "s"}, {0x162, 0x167, "t"}, {0x168, 0x173, "u"},  {0x174, 0x175, "w"},  {0x176, 0x178, "y"},
    {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"}};

const char* folded_latin(char32_t c) {
    // Indexed by the offset from U+00C0: U+00E9 is index 0x29, which holds "e".
    if (c >= 0xC0 && c <= 0xFF) return kLatin1Folds[c - 0xC0];
    for (const FoldRange& range : kLatinExtendedFolds) {
        if (c >= range.first && c <= range.last) return range.base;
    }
    return nullptr;
}

// Treats ASCII whitespace and a fixed set of Unicode space characters as spaces. normalize_into
// uses it only for non-ASCII code points.
bool is_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_combining_mark(char32_t c) {
    // Only the U+0300..U+036F block counts, so these marks are dropped and "e" followed by U+0301
    // normalises to "e".
    return c >= 0x300 && c <= 0x36F;
}

/// Non-ASCII word characters: everything outside the Latin-1 symbols, the general punctuation, arrows and
/// technical symbols, and CJK punctuation.
bool is_word_character(std::string_view text, std::size_t i) {
    std::size_t k = i;
    const char32_t c = next_code_point(text, k);
    return !((c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) ||
             (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F));
}

/// Word characters: ASCII letters and digits, and the non-ASCII ones above.
inline bool is_word_byte_start(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Uppercase ASCII counts as well, although normalised text has none.
    if (b < 0x80) return (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z');
    return is_word_character(text, i);
}

std::size_t code_point_length(unsigned char lead) {
    // Maps a lead byte to its sequence length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
    // gives 4. Continuation and invalid bytes give 1, so scans always move forward.
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

/// Calls `visit(word)` for each word of a normalised text.
template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
    std::size_t i = 0;
    // Alternates between skipping non-word characters and taking a run of word characters. An
    // empty text or a text with no word characters produces no calls.
    while (i < text.size()) {
        while (i < text.size() && !is_word_byte_start(text, i)) i += code_point_length(text[i]);
        const std::size_t start = i;
        while (i < text.size() && is_word_byte_start(text, i)) i += code_point_length(text[i]);
        if (i > start) visit(text.substr(start, i - start));
    }
}

/// Calls `visit(gram)` for each trigram of `word` (in characters), or the word itself when shorter.
template <class Visit>
void for_each_gram(std::string_view word, Visit&& visit) {
    std::vector<std::size_t> starts;
    // Records where each character starts. For "abcd" the starts are 0,1,2,3 and then the end 4,
    // giving the grams "abc" and "bcd".
    for (std::size_t i = 0; i < word.size(); i += code_point_length(word[i])) starts.push_back(i);
    if (starts.size() < 3) {
        visit(word);
        return;
    }
    starts.push_back(word.size());
    for (std::size_t k = 0; k + 3 < starts.size(); ++k)
        visit(word.substr(starts[k], starts[k + 3] - starts[k]));
}

std::uint64_t letter_mask(std::string_view text) {
    // Bits 0-25 are letters, bits 26-35 are digits, and bit 63 is any non-ASCII byte. Other ASCII
    // is ignored, and uppercase is not expected because the text is normalised.
    std::uint64_t mask = 0;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 'a' && b <= 'z')
            mask |= 1ull << (b - 'a');
        else if (b >= '0' && b <= '9')
            mask |= 1ull << (26 + b - '0');
        else if (b >= 0x80)
            mask |= 1ull << 63;
    }
    return mask;
}

bool is_subsequence(std::string_view needle, std::string_view haystack) {
    // A greedy left-to-right search. For "ct" in "cat", c is found at 0 and t at 2, so the result
    // is true. An empty needle is always a subsequence.
    std::size_t at = 0;
    for (const char c : needle) {
        at = haystack.find(c, at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    return true;
}

std::uint64_t hash_text(std::string_view text) {
    // std::hash values are only used within the running process to choose table slots, and
    // equality is always checked by the caller.
    return std::hash<std::string_view>{}(text);
}

/// An open-addressing table of ids (into a list the caller keeps) found by hash; the caller compares the
/// candidates. Far cheaper than a node-based map for the million lookups of a big catalogue.
class IdTable {
  public:
    explicit IdTable(std::size_t expected) {
        // The size is a power of two of at least 64 and at least twice expected: expected 100
        // gives 256. The power of two lets slot indices be found with a mask.
        std::size_t size = 64;
        while (size < expected * 2) size <<= 1;
        slots_.assign(size, kEmpty);
        hashes_.assign(size, 0);
    }
    /// The id under `hash` for which `same(id)` holds; else inserts and returns `make()`.
    template <class Same, class Make>
    std::uint32_t find_or_insert(std::uint64_t hash, Same&& same, Make&& make) {
        const std::size_t mask = slots_.size() - 1;
        // Linear probing from the hash's slot. The stored full hash is compared first, so same()
        // only runs on real hash matches. make() runs only when an empty slot is reached, so it
        // may append to the caller's list.
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            if (slots_[at] == kEmpty) {
                const std::uint32_t id = make();
                slots_[at] = id;
                hashes_[at] = hash;
                // The table doubles once it is more than half full, keeping probe runs short. The
                // new id is stored before grow, so it moves with the rest.
                if (++used_ * 2 > slots_.size()) grow();
                return id;
            }
            if (hashes_[at] == hash && same(slots_[at])) return slots_[at];
        }
    }

  private:
    // Ids stored in the table must never equal this value.
    static constexpr std::uint32_t kEmpty = 0xFFFF'FFFF;
    void grow() {
        // Swaps in doubled, empty arrays and reinserts every old id at its stored hash. same() is
        // not needed here because the stored ids are already distinct.
        std::vector<std::uint32_t> old_slots(slots_.size() * 2, kEmpty);
        std::vector<std::uint64_t> old_hashes(hashes_.size() * 2, 0);
        old_slots.swap(slots_);
        old_hashes.swap(hashes_);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < old_slots.size(); ++i) {
            if (old_slots[i] == kEmpty) continue;
            std::size_t at = old_hashes[i] & mask;
            while (slots_[at] != kEmpty) at = (at + 1) & mask;
            slots_[at] = old_slots[i];
            hashes_[at] = old_hashes[i];
        }
    }
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint64_t> hashes_;
    std::size_t used_ = 0;
};

/// Appends the normalised form of `text` to `out`. The normal form is never longer than the text (every
/// fold of a character takes at most its own bytes; malformed bytes are dropped), so it is written straight
/// into the grown string.
template <class String>
void normalize_into(String& out, std::string_view text) {
    const std::size_t start = out.size();
    // Grows out by the full input size and writes through w, then truncates at the end. For
    // example, "  Ab\tC " appends "ab c".
    out.resize(start + text.size());
    char* const begin = out.data() + start;
    char* w = begin;
    bool pending_space = false;
    const auto put = [&](std::string_view bytes) {
        if (pending_space) *w++ = ' ';
        pending_space = false;
        for (const char c : bytes) *w++ = c;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
                // A space is only pending once something has been written, so leading whitespace
                // is dropped. A pending space is only written before the next character, so
                // trailing whitespace is dropped, and any run of whitespace becomes one space.
                pending_space = w != begin;
                continue;
            }
            if (pending_space) *w++ = ' ';
            pending_space = false;
            *w++ = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            continue;
        }
        const std::size_t before = i;
        const char32_t c = next_code_point(text, i);
        // A valid sequence that starts at or above 0x80 spans at least two bytes, so a one-byte
        // advance can only come from next_code_point's fallback.
        if (i == before + 1) continue;  // a malformed byte
        if (is_space(c)) {
            pending_space = w != begin;
            continue;
        }
        if (is_combining_mark(c)) continue;
        std::string encoded;
        // A base of "" (as for U+00D7) skips this branch and the character is copied unchanged
        // below.
        if (const char* base = folded_latin(c); base && *base) {
            put(base);
            continue;
        }
        // For example U+0416 becomes U+0436 and U+03A3 becomes U+03C3. The range U+0400..U+040F
        // moves to U+0450..U+045F.
        if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) {
            vesk::utf8::append(encoded, c + 0x20);  // Greek and Cyrillic capitals
        } else if (c >= 0x400 && c <= 0x40F) {
            vesk::utf8::append(encoded, c + 0x50);
        } else {
            // Every other character is kept byte for byte.
            encoded.assign(text.substr(before, i - before));
        }
        put(encoded);
    }
    // Drops the unused tail of the space reserved at the start.
    out.resize(start + static_cast<std::size_t>(w - begin));
}

std::uint8_t rank_of(MatchClass match, bool in_title) {
    // Lower ranks are better. Match class m gives 2m in a title and 2m+1 elsewhere, and query
    // decodes the rank back as rank / 2 and rank % 2 == 0.
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(match) * 2 + (in_title ? 0 : 1));
}

}  // namespace

std::string SearchEntry::action_address() const {
    return vesk_actions::door::ActionAddress{target.resource_id, target.action_id}.encode();
}

std::string SearchEntry::key() const {
    return std::string(
               "\x01"
               "action"
               "\x1f") +
           action_address();
}

std::string normalize_search_text(std::string_view text) {
    std::string out;
    normalize_into(out, text);
    return out;
}

std::vector<std::string> index_tokens(std::string_view normalized) {
    std::vector<std::string> tokens;
    for_each_word(normalized, [&](std::string_view word) { tokens.emplace_back(word); });
    return tokens;
}

std::vector<std::string> index_grams(std::string_view normalized) {
    std::vector<std::string> grams;
    // Gathers the grams of every word, then sorts them and removes repeats.
    for_each_word(normalized, [&](std::string_view word) {
        for_each_gram(word, [&](std::string_view gram) { grams.emplace_back(gram); });
    });
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

vesk::Expected<std::shared_ptr<const SearchIndex>, SearchCatalogError> SearchIndex::build(
    SearchEntryList entries) {
    std::shared_ptr<SearchIndex> index(new SearchIndex());
    // Entries with equal targets have equal keys: the first is kept. Repeats are rare, so the list is copied
    // only when there is one.
    IdTable targets(entries.size());
    std::vector<bool> repeated;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view resource = entries.resource_id(i);
        const std::string_view action = entries.action_id(i);
        // The first entry without a resource or action stops the build. The message counts from 1,
        // so the third entry reads "search entry 3".
        if (resource.empty() || action.empty()) {
            return SearchCatalogError{SearchCatalogError::Kind::EntryWithoutTarget,
                                      "search entry " + std::to_string(i + 1) + " (\"" +
                                          std::string(entries.title(i)) + "\") has no target"};
        }
        // Multiplying the resource hash before the xor keeps a swapped resource and action from
        // hashing alike.
        const std::uint64_t hash = hash_text(resource) * 0x9e3779b97f4a7c15ull ^ hash_text(action);
        const std::uint32_t first = targets.find_or_insert(
            hash,
            [&](std::uint32_t id) {
                return entries.resource_id(id) == resource && entries.action_id(id) == action;
            },
            [&] { return static_cast<std::uint32_t>(i); });
        // find_or_insert returned this entry's own index, so it is the first with its target.
        if (first == i) continue;
        // The flags are only allocated at the first repeat, so a list without repeats is never
        // copied.
        if (repeated.empty()) repeated.resize(entries.size());
        repeated[i] = true;
    }
    if (!repeated.empty()) {
        SearchEntryList firsts;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!repeated[i]) firsts.add(entries.at(i));
        }
        entries = std::move(firsts);
    }
    index->entries_ = std::move(entries);
    const SearchEntryList& list = index->entries_;
    if (list.size() >= kTitleBit) {
        return SearchCatalogError{SearchCatalogError::Kind::EntryWithoutTarget, "too many search entries"};
    }

    std::vector<Token> tokens;
    IdTable token_ids(4096);
    // Finds or creates the token for word and appends posting to it. Entries are indexed in
    // ascending order, so each token's postings stay sorted by entry.
    const auto add_word = [&](std::string_view word, std::uint32_t posting) {
        const std::uint32_t id = token_ids.find_or_insert(
            hash_text(word), [&](std::uint32_t t) { return tokens[t].text == word; },
            [&] {
                tokens.push_back(Token{std::string(word), {}});
                return static_cast<std::uint32_t>(tokens.size() - 1);
            });
        std::vector<std::uint32_t>& postings = tokens[id].postings;
        // Title words come first for each entry, so a repeat of the same entry is never better.
        if (!postings.empty() && (postings.back() & ~kTitleBit) == (posting & ~kTitleBit)) return;
        postings.push_back(posting);
    };
    index->title_ends_.reserve(list.size());
    index->letter_masks_.reserve(list.size());
    std::string rest;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t start = index->titles_.size();
        normalize_into(index->titles_, list.title(i));
        // Title end offsets are stored as uint32, so the concatenated titles must fit that range.
        if (index->titles_.size() > std::numeric_limits<std::uint32_t>::max()) {
            return SearchCatalogError{SearchCatalogError::Kind::EntryWithoutTarget,
                                      "too many search entries"};
        }
        const std::string_view title = std::string_view(index->titles_).substr(start);
        const auto number = static_cast<std::uint32_t>(i);
        for_each_word(title, [&](std::string_view word) { add_word(word, number | kTitleBit); });
        rest.clear();
        if (const auto subtitle = list.subtitle(i)) normalize_into(rest, *subtitle);
        // The added space keeps the last subtitle word from joining the first extra word.
        if (const auto extra = list.extra_words(i)) normalize_into(rest += ' ', *extra);
        for_each_word(rest, [&](std::string_view word) { add_word(word, number); });
        // The title's letter mask and its end offset in titles_ are pushed once per entry, in
        // entry order, so both stay indexed by entry number.
        index->letter_masks_.push_back(letter_mask(title));
        index->title_ends_.push_back(static_cast<std::uint32_t>(index->titles_.size()));
    }

    // Sorting must happen before the grams are built, because grams store token positions in this
    // sorted order and collect_prefixes relies on it for binary search.
    std::sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) { return a.text < b.text; });
    std::vector<Gram> grams;
    IdTable gram_ids(tokens.size() * 4);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const auto token = static_cast<std::uint32_t>(t);
        for_each_gram(tokens[t].text, [&](std::string_view gram) {
            const std::uint32_t id = gram_ids.find_or_insert(
                hash_text(gram), [&](std::uint32_t g) { return grams[g].text == gram; },
                [&] {
                    grams.push_back(Gram{std::string(gram), {}});
                    return static_cast<std::uint32_t>(grams.size() - 1);
                });
            std::vector<std::uint32_t>& holders = grams[id].tokens;
            // Tokens are visited in ascending order, so checking only the last holder stops
            // repeats: "aaaa" yields "aaa" twice but is listed once.
            if (holders.empty() || holders.back() != token) holders.push_back(token);
        });
    }
    std::sort(grams.begin(), grams.end(), [](const Gram& a, const Gram& b) { return a.text < b.text; });
    index->vocabulary_ = std::move(tokens);
    index->grams_ = std::move(grams);
    return std::shared_ptr<const SearchIndex>(std::move(index));
}

std::size_t SearchIndex::token_count() const {
    return vocabulary_.size();
}

std::size_t SearchIndex::gram_count() const {
    return grams_.size();
}

void SearchIndex::mark(const Token& token, MatchClass match, std::vector<std::uint8_t>& best) {
    // Lowers each posted entry's best rank to this match's rank if it is better. The title bit
    // decides between the even and odd rank of the class.
    for (const std::uint32_t posting : token.postings) {
        const std::uint8_t rank = rank_of(match, (posting & kTitleBit) != 0);
        std::uint8_t& slot = best[posting & ~kTitleBit];
        if (rank < slot) slot = rank;
    }
}

void SearchIndex::collect_prefixes(std::string_view word, std::vector<std::uint8_t>& best) const {
    // All words starting with word lie together from its lower bound in the sorted vocabulary. A
    // word of equal length is a whole-word match.
    auto it = std::lower_bound(vocabulary_.begin(), vocabulary_.end(), word,
                               [](const Token& token, std::string_view w) { return token.text < w; });
    for (; it != vocabulary_.end() && std::string_view(it->text).starts_with(word); ++it) {
        mark(*it, it->text.size() == word.size() ? MatchClass::WholeWord : MatchClass::WordPrefix, best);
    }
}

void SearchIndex::collect_inside(std::string_view word, std::vector<std::uint8_t>& best) const {
    const auto inside = [&](const Token& token) {
        // Only the first occurrence is checked. A word that starts with the query is left to
        // collect_prefixes.
        const std::size_t at = token.text.find(word);
        return at != std::string::npos && at > 0;
    };
    std::size_t characters = 0;
    for (std::size_t i = 0; i < word.size(); i += code_point_length(word[i])) ++characters;
    // Queries under three characters have no trigram to look up, so the whole vocabulary is
    // scanned.
    if (characters < 3) {
        for (const Token& token : vocabulary_) {
            if (inside(token)) mark(token, MatchClass::InsideWord, best);
        }
        return;
    }
    // Words holding the query hold each of its trigrams: look only at those of the rarest one.
    const Gram* rarest = nullptr;
    bool missing = false;
    for_each_gram(word, [&](std::string_view gram) {
        auto found = std::lower_bound(grams_.begin(), grams_.end(), gram,
                                      [](const Gram& g, std::string_view text) { return g.text < text; });
        if (found == grams_.end() || found->text != gram) {
            missing = true;
        } else if (!rarest || found->tokens.size() < rarest->tokens.size()) {
            rarest = &*found;
        }
    });
    // A query trigram that no word holds means no word can contain the query.
    if (missing || !rarest) return;
    for (const std::uint32_t token : rarest->tokens) {
        if (inside(vocabulary_[token])) mark(vocabulary_[token], MatchClass::InsideWord, best);
    }
}

std::vector<SearchResult> SearchIndex::query(std::string_view normalized_query, std::size_t offset,
                                             std::size_t limit, bool* more) const {
    std::vector<std::string_view> words;
    // An entry matches only if every query word matches it. Its rank is the worst rank among its
    // words.
    for_each_word(normalized_query, [&](std::string_view word) { words.push_back(word); });
    const std::size_t count = entries_.size();
    // One result beyond the page is collected so that more can be set.
    const std::size_t needed = offset + limit + 1;
    std::vector<std::uint64_t> keys;
    const auto key = [&](std::size_t entry, std::uint8_t rank) {
        const std::uint64_t demotion = std::min<std::uint8_t>(entries_.demotion(entry), 0xF);
        const std::uint64_t length = std::min<std::size_t>(title(entry).size(), 0xF'FFFF);
        // The key sorts by rank in bits 56-63, then demotion capped at 15, then title length
        // capped at 0xFFFFF, then entry number in the low 32 bits. Rank 2, demotion 1, length 10
        // and entry 7 give (2<<56)|(1<<52)|(10<<32)|7.
        return (std::uint64_t{rank} << 56) | (demotion << 52) | (length << 32) | entry;
    };

    std::vector<std::uint8_t> combined;
    if (words.empty()) {
        // No words: everything, in publishing order.
        for (std::size_t i = 0; i < count && i < needed; ++i) keys.push_back(i);
    } else {
        combined.assign(count, 0);
        std::vector<std::uint8_t> best(count, kNoMatch);
        for (const std::string_view word : words) {
            // best is reset for each word, while combined keeps the worst rank seen across words.
            std::fill(best.begin(), best.end(), kNoMatch);
            collect_prefixes(word, best);
            // With one word, matches inside words rank after every prefix match: skip looking for them when
            // the prefix matches fill the page already (a one-letter query would otherwise touch most
            // entries).
            const bool page_full =
                words.size() == 1 &&
                static_cast<std::size_t>(std::count_if(
                    best.begin(), best.end(), [](std::uint8_t rank) { return rank != kNoMatch; })) >= needed;
            if (!page_full) collect_inside(word, best);
            for (std::size_t i = 0; i < count; ++i) combined[i] = std::max(combined[i], best[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (combined[i] != kNoMatch) keys.push_back(key(i, combined[i]));
        }
        // The subsequence pass only runs while fewer than needed entries matched. It looks only at
        // entries that nothing else matched.
        if (keys.size() < needed) {
            std::string letters;
            // The words are joined without spaces, so "gt st" looks for the letters "gtst" in
            // order within a title.
            for (const std::string_view word : words) letters += word;
            const std::uint64_t wanted = letter_mask(letters);
            const std::uint8_t rank = rank_of(MatchClass::Subsequence, true);
            for (std::size_t i = 0; i < count; ++i) {
                // An entry whose title lacks any of the wanted letter bits cannot hold the
                // subsequence and is skipped before the string search.
                if (combined[i] != kNoMatch || (letter_masks_[i] & wanted) != wanted) continue;
                if (is_subsequence(letters, title(i))) keys.push_back(key(i, rank));
            }
        }
    }

    const std::size_t ranked = std::min(keys.size(), offset + limit);
    // Only the first offset + limit keys are fully sorted. nth_element first moves the best ones
    // to the front.
    if (ranked < keys.size()) std::nth_element(keys.begin(), keys.begin() + ranked, keys.end());
    std::sort(keys.begin(), keys.begin() + ranked);
    if (more) *more = keys.size() > offset + limit;
    std::vector<SearchResult> results;
    for (std::size_t k = offset; k < ranked; ++k) {
        // The low 32 bits hold the entry, and the top 8 bits hold the rank.
        const std::size_t entry = keys[k] & 0xFFFF'FFFF;
        const auto rank = static_cast<std::uint8_t>(keys[k] >> 56);
        results.push_back(SearchResult{entries_.at(entry), static_cast<MatchClass>(rank / 2), rank % 2 == 0});
    }
    return results;
}

SearchCatalog::SearchCatalog() {
    // Building from an empty list cannot fail, so index_ is never null for readers.
    auto empty = SearchIndex::build({});
    index_ = std::move(*empty);
}

vesk::Expected<void, SearchCatalogError> SearchCatalog::publish(SearchEntryList entries) {
    // The index is built outside the lock, and a failed build leaves the current index published.
    auto built = SearchIndex::build(std::move(entries));
    if (!built) return built.error();
    publish(std::move(*built));
    return {};
}

void SearchCatalog::publish(std::shared_ptr<const SearchIndex> index) {
    std::unique_lock lock(lock_);
    // The old index is released after the lock, where its size costs no reader anything.
    std::swap(index_, index);
    // Bumping the generation makes every cursor handed out before this call stale.
    ++generation_;
    lock.unlock();
}

vesk::Expected<SearchPage, SearchCatalogError> SearchCatalog::query_page(
    std::string_view text, std::size_t offset, std::size_t limit,
    const std::optional<SearchCursor>& cursor) const {
    std::shared_ptr<const SearchIndex> index;
    std::uint64_t generation = 0;
    {
        std::shared_lock lock(lock_);
        // The copied pointer keeps this index alive during the query even if publish replaces it,
        // and the query runs without holding the lock.
        index = index_;
        generation = generation_;
    }
    std::string normalized = normalize_search_text(text);
    if (cursor) {
        // A cursor is only valid for the same index generation and the same normalised text. Its
        // offset then replaces the offset argument.
        if (cursor->generation != generation || cursor->query != normalized) {
            return SearchCatalogError{SearchCatalogError::Kind::StaleCursor,
                                      "the search results changed; search again"};
        }
        offset = cursor->offset;
    }
    bool more = false;
    SearchPage page;
    page.results = index->query(normalized, offset, limit, &more);
    // The next cursor starts right after this page: offset 20 with 10 results gives 30.
    if (more) page.next = SearchCursor{generation, std::move(normalized), offset + page.results.size()};
    return page;
}

SearchStats SearchCatalog::stats() const {
    std::shared_lock lock(lock_);
    return SearchStats{index_->size(), index_->token_count(), index_->gram_count(), generation_};
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
    std::shared_lock lock(lock_);
    return cursor.generation == generation_;
}

std::shared_ptr<const SearchIndex> SearchCatalog::index() const {
    std::shared_lock lock(lock_);
    return index_;
}

}  // namespace vesk_ui::search
