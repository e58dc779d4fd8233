// The hit rectangles one frame painted, in paint order. Drawing records them; input resolves a point
// against the last frame's list topmost-first, so a click acts on what the user saw. An entry marked as a
// modal layer blocks everything painted beneath it, for pointer, keys and the accessibility tree alike.
#pragma once

#include <optional>
#include <vector>

#include "vesk_ui/geometry.h"

namespace vesk_ui {

/// Whether a hit entry is a modal layer that blocks what lies beneath it.
enum class HitLayer { Normal, Modal };

/// One painted hit rectangle: where, what it hits and whether it blocks what lies beneath.
template <class Target>
struct HitEntry {
    Rect rect;
    Target target;
    HitLayer layer = HitLayer::Normal;
    friend bool operator==(const HitEntry&, const HitEntry&) = default;
};

/// The ordered hit rectangles of one frame; later entries lie on top of earlier ones.
template <class Target>
class HitList {
  public:
    /// Forgets every entry; drawing starts each frame with this.
    void clear() { entries_.clear(); }

    /// Records `rect` as hitting `target`, on top of everything recorded before. Empty rectangles hit
    /// nothing and are not recorded.
    void add(const Rect& rect, Target target, HitLayer layer = HitLayer::Normal) {
        if (rect.is_empty()) return;
        entries_.push_back({rect, std::move(target), layer});
    }

    /// The topmost entry containing `p`, if any. A modal layer containing `p` is itself the answer when
    /// nothing above it contains `p`, so what lies beneath it is never reached.
    const HitEntry<Target>* topmost(Point p) const {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->rect.contains(p)) return &*it;
        }
        return nullptr;
    }

    /// The target of the topmost entry containing `p`, if any.
    std::optional<Target> target_at(Point p) const {
        const HitEntry<Target>* entry = topmost(p);
        if (entry == nullptr) return std::nullopt;
        return entry->target;
    }

    /// The topmost modal layer, if any: keys and the accessibility tree go to it and what lies above it.
    const HitEntry<Target>* modal_layer() const {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->layer == HitLayer::Modal) return &*it;
        }
        return nullptr;
    }

    /// Every entry in paint order.
    const std::vector<HitEntry<Target>>& entries() const { return entries_; }

    friend bool operator==(const HitList&, const HitList&) = default;

  private:
    std::vector<HitEntry<Target>> entries_;
};

}  // namespace vesk_ui
