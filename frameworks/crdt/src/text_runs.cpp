#include "text_runs.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "vesk_base/utf8.h"

namespace crdt {

std::uint32_t ActorTable::intern(const ActorId& actor) {
    // Runs come in long stretches by one actor: skip the hash for a repeat.
    if (!actors_.empty() && actors_[last_] == actor) return last_;
    const auto [it, inserted] = index_.try_emplace(actor, static_cast<std::uint32_t>(actors_.size()));
    if (inserted) actors_.push_back(actor);
    last_ = it->second;
    return it->second;
}

std::optional<std::uint32_t> ActorTable::find(const ActorId& actor) const {
    const auto it = index_.find(actor);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

TextRuns::TextRuns(ActorTable& actors) : actors_(&actors) {}

void TextRuns::RunPool::Free::operator()(Run* chunk) const {
    std::free(chunk);
}

void TextRuns::RunPool::add_chunk() {
    constexpr std::size_t bytes = sizeof(Run) * kChunk;
    void* memory = std::aligned_alloc(bytes, bytes);
    if (!memory) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only a text that outgrew the first chunk is long enough for whole huge pages to pay off.
    if (!chunks_.empty()) (void)madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    chunks_.emplace_back(static_cast<Run*>(memory));
}

// ---------------------------------------------------------------------------------------------------------------
// The treap: in-order is text order, priorities form a max-heap, every node counts the visible code points
// below it.

OpId TextRuns::id_of(std::uint32_t i, std::uint64_t offset) const {
    return OpId{runs_[i].counter + offset, actors_->at(runs_[i].actor)};
}

void TextRuns::update(std::uint32_t i) {
    Run& run = runs_[i];
    run.visible_below = own(i) + below(run.left) + below(run.right);
}

void TextRuns::add_up(std::uint32_t i, std::int64_t delta) {
    for (; i != kNone; i = runs_[i].parent) {
        runs_[i].visible_below = static_cast<std::uint32_t>(runs_[i].visible_below + delta);
    }
}

void TextRuns::rotate_up(std::uint32_t x) {
    const std::uint32_t p = runs_[x].parent;
    const std::uint32_t g = runs_[p].parent;
    if (runs_[p].left == x) {
        const std::uint32_t moved = runs_[x].right;
        runs_[p].left = moved;
        if (moved != kNone) runs_[moved].parent = p;
        runs_[x].right = p;
    } else {
        const std::uint32_t moved = runs_[x].left;
        runs_[p].right = moved;
        if (moved != kNone) runs_[moved].parent = p;
        runs_[x].left = p;
    }
    runs_[p].parent = x;
    runs_[x].parent = g;
    if (g == kNone) {
        root_ = x;
    } else if (runs_[g].left == p) {
        runs_[g].left = x;
    } else {
        runs_[g].right = x;
    }
    update(p);
    update(x);
}

// Makes the fresh node `run` the in-order successor of `after` (kNone: the very first).
void TextRuns::link_after(std::uint32_t after, std::uint32_t run) {
    runs_[run].left = runs_[run].right = kNone;
    runs_[run].visible_below = own(run);
    std::uint32_t parent = kNone;
    if (after == kNone) {
        if (root_ != kNone) {
            parent = first();
            runs_[parent].left = run;
        }
    } else if (runs_[after].right == kNone) {
        parent = after;
        runs_[after].right = run;
    } else {
        parent = runs_[after].right;
        while (runs_[parent].left != kNone) parent = runs_[parent].left;
        runs_[parent].left = run;
    }
    runs_[run].parent = parent;
    if (parent == kNone) root_ = run;
    add_up(parent, own(run));
    while (runs_[run].parent != kNone && priority_of(runs_[run].parent) < priority_of(run)) {
        rotate_up(run);
    }
}

// Takes a node out of the tree; its visible count must already be zero and taken off its ancestors.
void TextRuns::unlink(std::uint32_t run) {
    while (runs_[run].left != kNone && runs_[run].right != kNone) {
        const std::uint32_t left = runs_[run].left;
        const std::uint32_t right = runs_[run].right;
        rotate_up(priority_of(left) > priority_of(right) ? left : right);
    }
    const std::uint32_t child = runs_[run].left != kNone ? runs_[run].left : runs_[run].right;
    const std::uint32_t parent = runs_[run].parent;
    if (child != kNone) runs_[child].parent = parent;
    if (parent == kNone) {
        root_ = child;
    } else if (runs_[parent].left == run) {
        runs_[parent].left = child;
    } else {
        runs_[parent].right = child;
    }
    runs_[run] = Run{};
    free_.push_back(run);
}

std::uint32_t TextRuns::first() const {
    std::uint32_t i = root_;
    if (i == kNone) return kNone;
    while (runs_[i].left != kNone) i = runs_[i].left;
    return i;
}

std::uint32_t TextRuns::next(std::uint32_t i) const {
    if (runs_[i].right != kNone) {
        i = runs_[i].right;
        while (runs_[i].left != kNone) i = runs_[i].left;
        return i;
    }
    while (runs_[i].parent != kNone && runs_[runs_[i].parent].right == i) i = runs_[i].parent;
    return runs_[i].parent;
}

std::uint32_t TextRuns::previous(std::uint32_t i) const {
    if (runs_[i].left != kNone) {
        i = runs_[i].left;
        while (runs_[i].right != kNone) i = runs_[i].right;
        return i;
    }
    while (runs_[i].parent != kNone && runs_[runs_[i].parent].left == i) i = runs_[i].parent;
    return runs_[i].parent;
}

std::size_t TextRuns::position_of(std::uint32_t i) const {
    std::size_t position = below(runs_[i].left);
    for (std::uint32_t child = i, parent = runs_[i].parent; parent != kNone;
         child = parent, parent = runs_[parent].parent) {
        if (runs_[parent].right == child) position += below(runs_[parent].left) + own(parent);
    }
    return position;
}

// The run holding visible index `index` (which must be < size()) and the offset in it.
std::pair<std::uint32_t, std::size_t> TextRuns::find_visible(std::size_t index) const {
    std::uint32_t i = root_;
    while (true) {
        const std::size_t left = below(runs_[i].left);
        if (index < left) {
            i = runs_[i].left;
            continue;
        }
        index -= left;
        if (index < own(i)) return {i, index};
        index -= own(i);
        i = runs_[i].right;
    }
}

// A fixed pseudo-random function of the node's index (a 32-bit finaliser): any priorities independent of the
// text order keep the treap balanced in expectation.
std::uint32_t TextRuns::priority_of(std::uint32_t i) {
    i ^= i >> 16;
    i *= 0x7FEB352Du;
    i ^= i >> 15;
    i *= 0x846CA68Bu;
    i ^= i >> 16;
    return i;
}

std::uint32_t TextRuns::new_run(std::uint64_t counter, std::uint32_t actor, std::uint32_t length,
                                bool deleted) {
    std::uint32_t i;
    if (!free_.empty()) {
        i = free_.back();
        free_.pop_back();
    } else {
        i = runs_.push();
    }
    Run& run = runs_[i];
    run.counter = counter;
    run.actor = actor;
    run.length = length;
    run.deleted = deleted;
    return i;
}

// ---------------------------------------------------------------------------------------------------------------
// The id index, and splitting runs where an operation needs a boundary

// The first of an actor's runs (by counter) that starts after `counter`.
std::vector<std::uint32_t>::const_iterator TextRuns::first_after(const std::vector<std::uint32_t>& entries,
                                                                 std::uint64_t counter) const {
    return std::upper_bound(entries.begin(), entries.end(), counter,
                            [this](std::uint64_t c, std::uint32_t run) { return c < runs_[run].counter; });
}

std::uint32_t TextRuns::find_run(std::uint32_t actor, std::uint64_t counter) const {
    if (actor >= index_.size()) return kNone;
    const std::vector<std::uint32_t>& entries = index_[actor];
    auto it = first_after(entries, counter);
    if (it == entries.begin()) return kNone;
    --it;
    const Run& run = runs_[*it];
    return counter < run.counter + run.length ? *it : kNone;
}

std::optional<std::uint64_t> TextRuns::next_start(std::uint32_t actor, std::uint64_t counter) const {
    if (actor >= index_.size()) return std::nullopt;
    const std::vector<std::uint32_t>& entries = index_[actor];
    const auto it = first_after(entries, counter);
    if (it == entries.end()) return std::nullopt;
    return runs_[*it].counter;
}

void TextRuns::index_insert(std::uint32_t run) {
    const std::uint32_t actor = runs_[run].actor;
    if (actor >= index_.size()) index_.resize(actor + 1);
    std::vector<std::uint32_t>& entries = index_[actor];
    const std::uint64_t counter = runs_[run].counter;
    // Typing makes ever greater ids: nearly every new run goes at the end.
    if (entries.empty() || runs_[entries.back()].counter < counter) {
        entries.push_back(run);
        return;
    }
    entries.insert(first_after(entries, counter), run);
}

void TextRuns::index_erase(std::uint32_t run) {
    std::vector<std::uint32_t>& entries = index_[runs_[run].actor];
    auto at = first_after(entries, runs_[run].counter);
    if (at == entries.begin() || *--at != run) return;
    entries.erase(at);
}

// Cuts run `i` after `offset` code points; returns the new second part.
std::uint32_t TextRuns::split(std::uint32_t i, std::uint32_t offset) {
    const std::uint32_t tail = runs_[i].length - offset;
    const std::uint32_t second = new_run(runs_[i].counter + offset, runs_[i].actor, tail, runs_[i].deleted);
    const std::uint32_t own_before = own(i);
    runs_[i].length = offset;
    add_up(i, static_cast<std::int64_t>(own(i)) - own_before);
    link_after(i, second);
    index_insert(second);
    return second;
}

// The run that starts at `counter` and ends at or before `end`, splitting as needed; kNone when no run holds
// `counter`.
std::uint32_t TextRuns::isolate(std::uint32_t actor, std::uint64_t counter, std::uint64_t end) {
    std::uint32_t run = find_run(actor, counter);
    if (run == kNone) return kNone;
    if (counter > runs_[run].counter)
        run = split(run, static_cast<std::uint32_t>(counter - runs_[run].counter));
    if (runs_[run].counter + runs_[run].length > end) split(run, static_cast<std::uint32_t>(end - counter));
    return run;
}

// Runs of consecutive ids in the same state that end up side by side become one again: deleting a word
// letter by letter leaves one node, not one per letter, and taking an edit back leaves no split behind.
void TextRuns::merge_neighbours(std::uint32_t i) {
    const auto mergeable = [this](std::uint32_t a, std::uint32_t b) {
        const Run& x = runs_[a];
        const Run& y = runs_[b];
        return x.deleted == y.deleted && x.actor == y.actor && x.counter + x.length == y.counter &&
               std::uint64_t{x.length} + y.length < std::numeric_limits<std::uint32_t>::max();
    };
    const auto absorb = [this](std::uint32_t into, std::uint32_t gone) {
        const std::uint32_t length = runs_[gone].length;
        const std::uint32_t visible = own(gone);
        add_up(gone, -static_cast<std::int64_t>(visible));
        runs_[gone].deleted = true;
        index_erase(gone);
        unlink(gone);
        runs_[into].length += length;
        add_up(into, visible);
    };
    if (const std::uint32_t before = previous(i); before != kNone && mergeable(before, i)) {
        absorb(before, i);
        i = before;
    }
    if (const std::uint32_t after = next(i); after != kNone && mergeable(i, after)) absorb(i, after);
}

// ---------------------------------------------------------------------------------------------------------------
// Reads and edits

bool TextRuns::contains(const OpId& id) const {
    const auto actor = actors_->find(id.actor);
    return actor && find_run(*actor, id.counter) != kNone;
}

std::optional<OpId> TextRuns::id_at(std::size_t index) const {
    if (index >= text_.size()) return std::nullopt;
    const auto [run, offset] = find_visible(index);
    return id_of(run, offset);
}

std::vector<TextRuns::IdRange> TextRuns::visible_ranges(std::size_t position, std::size_t count) const {
    std::vector<IdRange> ranges;
    if (count == 0 || position >= text_.size()) return ranges;
    auto [run, offset] = find_visible(position);
    while (count > 0 && run != kNone) {
        if (own(run) > 0) {
            const std::uint64_t take = std::min<std::uint64_t>(own(run) - offset, count);
            const OpId start = id_of(run, offset);
            if (!ranges.empty() && ranges.back().first.actor == start.actor &&
                ranges.back().first.counter + ranges.back().count == start.counter) {
                ranges.back().count += take;
            } else {
                ranges.push_back(IdRange{start, take});
            }
            count -= take;
            offset = 0;
        }
        run = next(run);
    }
    return ranges;
}

std::optional<std::size_t> TextRuns::insert(const OpId& ref, const OpId& id, std::string_view text) {
    const std::size_t length = vesk::utf8::count(text);
    if (length == 0 || length >= std::numeric_limits<std::uint32_t>::max() || contains(id))
        return std::nullopt;
    const auto count = static_cast<std::uint32_t>(length);
    std::uint32_t left = kNone;
    if (ref.counter != 0) {
        const auto ref_actor = actors_->find(ref.actor);
        if (!ref_actor) return std::nullopt;
        left = find_run(*ref_actor, ref.counter);
        if (left == kNone) return std::nullopt;
        const auto offset = static_cast<std::uint32_t>(ref.counter - runs_[left].counter);
        if (offset + 1 < runs_[left].length) split(left, offset + 1);
    }
    // Concurrent inserts at the same anchor with greater ids stay first, with everything inserted after them
    // (all of which has greater ids still). A run's ids grow, so a run is passed over whole.
    std::uint32_t following = left == kNone ? first() : next(left);
    while (following != kNone && id_of(following) > id) {
        left = following;
        following = next(following);
    }
    const std::uint32_t actor = actors_->intern(id.actor);
    std::size_t position;
    if (left != kNone && runs_[left].actor == actor && !runs_[left].deleted &&
        runs_[left].counter + runs_[left].length == id.counter &&
        std::uint64_t{runs_[left].length} + count < std::numeric_limits<std::uint32_t>::max()) {
        // Typing on: the run grows instead of a new node.
        position = position_of(left) + runs_[left].length;
        runs_[left].length += count;
        add_up(left, count);
    } else {
        const std::uint32_t run = new_run(id.counter, actor, count, false);
        link_after(left, run);
        index_insert(run);
        position = position_of(run);
    }
    // Decoded in place: a pasted text is not held a second time as code points.
    vesk::utf8::decode_valid(text, text_.insert(position, count));
    return position;
}

std::vector<TextRuns::Removed> TextRuns::remove(const OpId& first, std::uint64_t count) {
    std::vector<Removed> removed;
    const auto actor = actors_->find(first.actor);
    if (!actor) return removed;
    const std::uint64_t end = first.counter + count;
    for (std::uint64_t counter = first.counter; counter < end;) {
        const std::uint32_t run = isolate(*actor, counter, end);
        if (run == kNone) {
            const auto start = next_start(*actor, counter);
            if (!start || *start >= end) break;
            counter = *start;
            continue;
        }
        const std::uint32_t length = runs_[run].length;
        if (!runs_[run].deleted) {
            const std::size_t position = position_of(run);
            removed.push_back(Removed{position, counter, text_.substr(position, length)});
            text_.erase(position, length);
            runs_[run].deleted = true;
            add_up(run, -static_cast<std::int64_t>(length));
            merge_neighbours(run);
        }
        counter += length;
    }
    return removed;
}

void TextRuns::restore(const ActorId& actor_id, std::uint64_t counter, std::u32string_view chars) {
    const auto actor = actors_->find(actor_id);
    if (!actor) return;
    const std::uint64_t end = counter + chars.size();
    for (std::uint64_t c = counter; c < end;) {
        const std::uint32_t run = isolate(*actor, c, end);
        if (run == kNone) return;
        const std::uint32_t length = runs_[run].length;
        if (runs_[run].deleted) {
            runs_[run].deleted = false;
            add_up(run, length);
            text_.insert(position_of(run), chars.substr(c - counter, length));
            merge_neighbours(run);
        }
        c += length;
    }
}

void TextRuns::erase(const OpId& first, std::uint64_t count) {
    const auto actor = actors_->find(first.actor);
    if (!actor) return;
    const std::uint64_t end = first.counter + count;
    for (std::uint64_t counter = first.counter; counter < end;) {
        const std::uint32_t run = isolate(*actor, counter, end);
        if (run == kNone) return;
        const std::uint32_t length = runs_[run].length;
        if (!runs_[run].deleted) {
            text_.erase(position_of(run), length);
            add_up(run, -static_cast<std::int64_t>(length));
            runs_[run].deleted = true;
        }
        const std::uint32_t before = previous(run);
        index_erase(run);
        unlink(run);
        if (before != kNone) merge_neighbours(before);
        counter += length;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Snapshots

void TextRuns::for_each_run(const std::function<void(const RunView&)>& visit) const {
    std::size_t position = 0;
    std::u32string scratch;  // for the one run that may straddle the gap
    for (std::uint32_t run = first(); run != kNone; run = next(run)) {
        const bool deleted = runs_[run].deleted;
        visit(RunView{id_of(run), runs_[run].length, deleted,
                      deleted ? std::u32string_view{} : text_.view(position, runs_[run].length, scratch)});
        position += own(run);
    }
}

void TextRuns::reserve_loaded(std::size_t runs, std::size_t visible) {
    loading_runs_ = runs;
    text_.reserve(visible);
}

void TextRuns::append_loaded(const OpId& first, std::uint64_t length, bool deleted, std::string_view text) {
    const std::uint32_t actor = actors_->intern(first.actor);
    const std::uint32_t run = new_run(first.counter, actor, static_cast<std::uint32_t>(length), deleted);
    if (actor >= index_.size()) index_.resize(actor + 1);
    // Room for every run to be this actor's: reserving does not touch memory, and finish_loading gives
    // back what the other actors' runs left unused.
    if (index_[actor].empty()) index_[actor].reserve(loading_runs_);
    index_[actor].push_back(run);
    if (!deleted) {
        vesk::utf8::decode_valid(text, text_.insert(text_.size(), length));
    }
}

namespace {

// Counters of a text's runs are mostly below 2^32: two stable passes by 16 bits sort them in linear time,
// which keeps opening a long-edited text fast.
template <typename CounterOf>
void sort_by_counter(std::vector<std::uint32_t>& entries, const CounterOf& counter_of) {
    const auto by_counter = [&](std::uint32_t a, std::uint32_t b) { return counter_of(a) < counter_of(b); };
    if (std::is_sorted(entries.begin(), entries.end(), by_counter)) return;
    std::uint64_t highest = 0;
    for (const std::uint32_t e : entries) highest = std::max(highest, counter_of(e));
    if (entries.size() < 4096 || highest >> 32 != 0) {
        std::sort(entries.begin(), entries.end(), by_counter);
        return;
    }
    std::vector<std::uint32_t> sorted(entries.size());
    std::vector<std::uint32_t> starts(1 << 16);
    for (const int shift : {0, 16}) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const std::uint32_t e : entries) ++starts[(counter_of(e) >> shift) & 0xFFFF];
        std::uint32_t next = 0;
        for (std::uint32_t& start : starts) next += std::exchange(start, next);
        for (const std::uint32_t e : entries) sorted[starts[(counter_of(e) >> shift) & 0xFFFF]++] = e;
        entries.swap(sorted);
    }
}

}  // namespace

// The runs were appended in text order: a Cartesian tree over their priorities, built in one pass with a
// stack, is the very treap that inserting them one by one would give.
void TextRuns::finish_loading() {
    std::vector<std::uint32_t> spine;
    const auto count = static_cast<std::uint32_t>(runs_.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t last = kNone;
        while (!spine.empty() && priority_of(spine.back()) < priority_of(i)) {
            last = spine.back();
            spine.pop_back();
            update(last);  // its subtree is complete
        }
        runs_[i].left = last;
        if (last != kNone) runs_[last].parent = i;
        if (!spine.empty()) {
            runs_[spine.back()].right = i;
            runs_[i].parent = spine.back();
        }
        spine.push_back(i);
    }
    root_ = spine.empty() ? kNone : spine.front();
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) update(*it);
    for (std::vector<std::uint32_t>& entries : index_) {
        sort_by_counter(entries, [this](std::uint32_t run) { return runs_[run].counter; });
        if (entries.capacity() > 2 * entries.size()) entries.shrink_to_fit();
    }
    loading_runs_ = 0;
}

}  // namespace crdt
