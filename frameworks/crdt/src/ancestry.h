#pragma once
// Which changes of a log a set of heads already covers: what `changes_since` leaves out.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crdt/change.h"
#include "crdt/types.h"

namespace crdt {

/// Every change id reachable from `heads` by following dependencies backwards through `log` (the heads
/// included, whether or not the log holds them).
inline std::unordered_set<ChangeId, IdHash> ancestors(const std::vector<Change>& log,
                                                      const std::vector<ChangeId>& heads) {
    std::unordered_map<ChangeId, const Change*, IdHash> by_id;
    for (const Change& change : log) by_id.emplace(change.id(), &change);
    std::unordered_set<ChangeId, IdHash> known;
    std::vector<ChangeId> stack(heads.begin(), heads.end());
    while (!stack.empty()) {
        const ChangeId id = stack.back();
        stack.pop_back();
        if (!known.insert(id).second) continue;
        const auto it = by_id.find(id);
        if (it != by_id.end()) stack.insert(stack.end(), it->second->deps.begin(), it->second->deps.end());
    }
    return known;
}

}  // namespace crdt
