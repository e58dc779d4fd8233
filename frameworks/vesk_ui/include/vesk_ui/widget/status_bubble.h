// The status bubble: a small pill that shows a status text for a while after it changes, stays while hovered,
// then fades out.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget.h"

namespace vesk_ui::status_bubble {

/// Visibility of a transient status bubble over time. All times are the caller's frame instants.
class StatusBubble {
  public:
    /// A bubble that stays fully visible for `visible_for` after each poke.
    explicit StatusBubble(std::chrono::duration<double> visible_for = std::chrono::duration<double>(1.9));

    /// The status changed at `now`: show the bubble (fading in if hidden) and restart its visible time.
    void poke(Clock::time_point now = Clock::now());
    /// Whether the pointer is over the bubble's region; while hovered it stays (or becomes) visible, and
    /// after the pointer leaves it lingers briefly before fading.
    void set_hover(bool hovered, Clock::time_point now = Clock::now());
    /// The bubble's opacity at `now`, 0 (hidden) to 1.
    double alpha(Clock::time_point now = Clock::now()) const;
    /// True while the opacity is still changing or will change without further input.
    bool needs_frame(Clock::time_point now = Clock::now()) const;
    /// True while the pointer hovers the bubble.
    bool hovered() const { return hovered_; }

    /// How long a fade-out takes.
    static constexpr std::chrono::duration<double> kFadeOut{0.25};
    /// How long a fade-in takes.
    static constexpr std::chrono::duration<double> kFadeIn{0.12};
    /// How long the bubble lingers after the pointer leaves it.
    static constexpr std::chrono::duration<double> kLinger{0.6};

  private:
    std::chrono::duration<double> visible_for_;
    std::optional<Clock::time_point> shown_until_;
    std::optional<Clock::time_point> fade_in_start_;
    bool hovered_ = false;
};

/// The size of the pill that shows `text` at `text_size`.
Size pill_size(const TextRenderer& text, std::string_view label, double text_size = 11.5);

/// Records the pill with `label` filling `rect` (as sized by pill_size).
void draw_pill(Scene& scene, const TextRenderer& text, const Theme& theme, const Rect& rect,
               std::string_view label, double text_size = 11.5, Transform transform = {});

}  // namespace vesk_ui::status_bubble

namespace vesk_ui {
using status_bubble::StatusBubble;
}
