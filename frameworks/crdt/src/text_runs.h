#pragma once
// The elements of one text object as runs: consecutive ids of one actor that sit next to each other in the
// text with the same tombstone state share one node. The nodes live in a treap ordered by text position in
// which every node knows how many visible code points its subtree holds, so finding an index, the position of
// an element and inserting after an element are logarithmic. The visible text itself is kept materialised,
// with a gap where the last edit was (gap_text.h), so an edit costs the same in a short text as in a long
// one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crdt/types.h"
#include "gap_text.h"

namespace crdt {

/// Actors of one document by a small index, so that the many text runs need 4 bytes for their actor.
class ActorTable {
  public:
    /// The index of `actor`, added when new.
    std::uint32_t intern(const ActorId& actor);
    /// The index of `actor`, nullopt when the table does not hold it.
    std::optional<std::uint32_t> find(const ActorId& actor) const;
    /// The actor with index `index`.
    const ActorId& at(std::uint32_t index) const { return actors_[index]; }

  private:
    std::vector<ActorId> actors_;
    std::unordered_map<ActorId, std::uint32_t, IdHash> index_;
    std::uint32_t last_ = 0;  // the actor interned last
};

/// The elements of one text object (see the file comment). Not thread-safe.
class TextRuns {
  public:
    /// Visible code points a removal took away, at `position` (before the removal), with their first id.
    struct Removed {
        std::size_t position = 0;
        std::uint64_t counter = 0;
        std::u32string text;
    };
    /// A range of consecutive ids of one actor.
    struct IdRange {
        OpId first;
        std::uint64_t count = 0;
    };
    /// One run as a snapshot writes it; `text` is empty for a removed run.
    struct RunView {
        OpId first;
        std::uint64_t length = 0;
        bool deleted = false;
        std::u32string_view text;
    };

    explicit TextRuns(ActorTable& actors);
    TextRuns(const TextRuns&) = delete;
    TextRuns& operator=(const TextRuns&) = delete;

    /// The visible text.
    const GapText& visible() const { return text_; }
    /// The visible text as one string (a copy).
    std::u32string text() const { return text_.substr(0, text_.size()); }
    /// Visible code points.
    std::size_t size() const { return text_.size(); }
    /// Nodes in the tree (for tests and measurements).
    std::size_t run_count() const { return runs_.size() - free_.size(); }

    /// True when the element with this id exists (visible or removed).
    bool contains(const OpId& id) const;
    /// The id of the visible element at `index`, nullopt past the end.
    std::optional<OpId> id_at(std::size_t index) const;
    /// The ids of the visible elements [position, position + count), merged into ranges.
    std::vector<IdRange> visible_ranges(std::size_t position, std::size_t count) const;

    /// Inserts the code points of the valid UTF-8 `text` with ids `id`, `id` + 1, ... after the element `ref`
    /// (zero ref: at the start), placed among concurrent inserts at the same anchor by id (greater ids
    /// first). Returns the visible position of the first inserted code point, or nullopt when `ref` is
    /// unknown or `id` already exists.
    std::optional<std::size_t> insert(const OpId& ref, const OpId& id, std::string_view text);
    /// Tombstones the elements with ids first .. first + count - 1 (unknown or already removed ones are
    /// skipped); returns what became invisible, in id order.
    std::vector<Removed> remove(const OpId& first, std::uint64_t count);
    /// Takes back a removal: the removed elements from `counter` on become visible again with `chars`.
    void restore(const ActorId& actor, std::uint64_t counter, std::u32string_view chars);
    /// Takes back an insertion: the elements first .. first + count - 1 are deleted outright.
    void erase(const OpId& first, std::uint64_t count);

    /// Calls `visit` for each run in text order.
    void for_each_run(const std::function<void(const RunView&)>& visit) const;
    /// Appends a run read from a snapshot: a removed one by its length, a visible one by its text (valid
    /// UTF-8). Call `finish_loading` after the last one. Only for a text that holds nothing yet.
    void append_loaded(const OpId& first, std::uint64_t length, bool deleted, std::string_view text);
    /// Builds the tree over the runs appended by `append_loaded`.
    void finish_loading();
    /// Makes room for `runs` runs holding `visible` code points before they are appended, so that loading
    /// a long text neither copies what it grew nor touches memory twice.
    void reserve_loaded(std::size_t runs, std::size_t visible);

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // 32 bytes: a text of a million edits holds a few hundred thousand of these, and opening it touches every
    // one. A node's treap priority is a hash of its index (priority_of), so it takes no room.
    struct Run {
        std::uint64_t counter = 0;
        std::uint32_t actor : 31 = 0;
        std::uint32_t deleted : 1 = 0;
        std::uint32_t length = 0;
        std::uint32_t left = kNone;
        std::uint32_t right = kNone;
        std::uint32_t parent = kNone;
        std::uint32_t visible_below = 0;  // visible code points in this subtree
    };
    static_assert(sizeof(Run) == 32);
    // Runs by index in chunks of 2 MB: growing never moves a run. A chunk's memory is only touched as runs
    // are added, so a short text costs what it uses; the chunks after the first are backed by huge pages
    // where the system offers them, which spares opening a long text most of its page faults.
    class RunPool {
      public:
        Run& operator[](std::uint32_t i) { return chunks_[i >> kShift].get()[i & kMask]; }
        const Run& operator[](std::uint32_t i) const { return chunks_[i >> kShift].get()[i & kMask]; }
        std::size_t size() const { return size_; }
        std::uint32_t push() {
            if ((size_ >> kShift) == chunks_.size()) add_chunk();
            (*this)[static_cast<std::uint32_t>(size_)] = Run{};
            return static_cast<std::uint32_t>(size_++);
        }

      private:
        static constexpr std::uint32_t kShift = 16;
        static constexpr std::uint32_t kChunk = 1u << kShift;
        static constexpr std::uint32_t kMask = kChunk - 1;
        struct Free {
            void operator()(Run* chunk) const;
        };
        void add_chunk();
        std::vector<std::unique_ptr<Run, Free>> chunks_;
        std::size_t size_ = 0;
    };

    std::uint32_t own(std::uint32_t i) const { return runs_[i].deleted ? 0 : runs_[i].length; }
    std::uint32_t below(std::uint32_t i) const { return i == kNone ? 0 : runs_[i].visible_below; }
    OpId id_of(std::uint32_t i, std::uint64_t offset = 0) const;
    void update(std::uint32_t i);
    void add_up(std::uint32_t i, std::int64_t delta);
    void rotate_up(std::uint32_t x);
    void link_after(std::uint32_t after, std::uint32_t run);
    void unlink(std::uint32_t run);
    std::uint32_t first() const;
    std::uint32_t next(std::uint32_t i) const;
    std::uint32_t previous(std::uint32_t i) const;
    std::size_t position_of(std::uint32_t i) const;
    std::pair<std::uint32_t, std::size_t> find_visible(std::size_t index) const;
    std::uint32_t new_run(std::uint64_t counter, std::uint32_t actor, std::uint32_t length, bool deleted);
    static std::uint32_t priority_of(std::uint32_t i);

    std::vector<std::uint32_t>::const_iterator first_after(const std::vector<std::uint32_t>& entries,
                                                           std::uint64_t counter) const;
    std::uint32_t find_run(std::uint32_t actor, std::uint64_t counter) const;
    std::optional<std::uint64_t> next_start(std::uint32_t actor, std::uint64_t counter) const;
    void index_insert(std::uint32_t run);
    void index_erase(std::uint32_t run);
    std::uint32_t split(std::uint32_t i, std::uint32_t offset);
    std::uint32_t isolate(std::uint32_t actor, std::uint64_t counter, std::uint64_t end);
    void merge_neighbours(std::uint32_t i);

    ActorTable* actors_;
    RunPool runs_;
    std::vector<std::uint32_t> free_;
    std::uint32_t root_ = kNone;
    // Per actor index: the actor's runs sorted by their first counter, to find the run holding an id. Only
    // the run is kept (its counter is in the run): a quarter of the memory that opening must touch.
    std::vector<std::vector<std::uint32_t>> index_;
    GapText text_;
    std::size_t loading_runs_ = 0;  // runs announced by reserve_loaded
};

}  // namespace crdt
