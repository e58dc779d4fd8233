/*
 * Computes the opacity of a status bubble that fades in when poked or hovered, stays for a set
 * time, and then fades out. It also draws the bubble as a rounded pill with a label. poke and
 * set_hover move two optional time points, the fade-in start and the end of showing. alpha derives
 * the opacity from these two points at any moment, and needs_frame tells the caller whether to
 * keep redrawing.
 */
#include "vesk_ui/widget/status_bubble.h"

#include <algorithm>

#include "vesk_ui/surface.h"

namespace vesk_ui::status_bubble {

namespace {
double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
Clock::duration to_clock(std::chrono::duration<double> d) {
    return std::chrono::duration_cast<Clock::duration>(d);
}
}  // namespace

StatusBubble::StatusBubble(std::chrono::duration<double> visible_for) : visible_for_(visible_for) {}

// Restarts the visible period. The fade-in start is placed so the present opacity carries on: at
// alpha 0.4, it lies 0.4 of kFadeIn in the past.
void StatusBubble::poke(Clock::time_point now) {
    const double current = alpha(now);
    // Continue a fade-in from the current opacity instead of jumping.
    fade_in_start_ = now - to_clock(kFadeIn * current);
    shown_until_ = now + to_clock(visible_for_);
}

void StatusBubble::set_hover(bool hovered, Clock::time_point now) {
    if (hovered == hovered_) return;
    if (hovered) {
        const double current = alpha(now);
        fade_in_start_ = now - to_clock(kFadeIn * current);
    } else {
        // When the pointer leaves, the bubble stays for at least kLinger, and a later end set by
        // poke is kept.
        const auto linger = now + to_clock(kLinger);
        if (!shown_until_ || *shown_until_ < linger) shown_until_ = linger;
    }
    hovered_ = hovered;
}

// Shown bubbles return the fade-in level. After the end, opacity falls linearly over kFadeOut, and
// the result is capped by the fade-in: a quarter of kFadeOut after a full fade-in gives 0.75.
double StatusBubble::alpha(Clock::time_point now) const {
    const bool showing = hovered_ || (shown_until_ && now < *shown_until_);
    const double fade_in =
        fade_in_start_ ? std::clamp(seconds(now - *fade_in_start_) / kFadeIn.count(), 0.0, 1.0) : 1.0;
    if (showing) return fade_in;
    if (!shown_until_) return 0;
    const double since_end = seconds(now - *shown_until_);
    if (since_end >= kFadeOut.count()) return 0;
    return std::min(fade_in, 1.0 - since_end / kFadeOut.count());
}

// Keeps frames coming while the opacity changes or a timed end is pending, until kFadeOut past
// that end.
bool StatusBubble::needs_frame(Clock::time_point now) const {
    const double a = alpha(now);
    if (a > 0 && a < 1) return true;
    if (hovered_) return false;  // fully shown and pinned: nothing changes until the pointer leaves
    return shown_until_ && now < *shown_until_ + to_clock(kFadeOut);
}

Size pill_size(const TextRenderer& text, std::string_view label, double text_size) {
    const Size t = text.measure(label, text_size);
    // 28 leaves 14 on each side and 12 leaves 6 above and below; draw_pill uses the same 14 inset
    // and the same 28 as its text width limit.
    return {t.width + 28, t.height + 12};
}

void draw_pill(Scene& scene, const TextRenderer& text, const Theme& theme, const Rect& rect,
               std::string_view label, double text_size, Transform transform) {
    const Rect r = transform.apply(rect);
    // A radius of half the height gives fully round ends.
    const double radius = r.height() / 2;
    const Color ground = theme.colors.surface_raised;
    scene.fill_rounded_rect(r, radius, ground);
    surface::edge_outline(scene, r, radius, theme.colors.outline, 1);
    const Size t = text.measure(label, text_size);
    text.draw_text(scene, label, Point{r.x0 + 14, r.y0 + (r.height() - t.height) / 2}, text_size,
                   theme.colors.text, std::max(0.0, r.width() - 28));
}

}  // namespace vesk_ui::status_bubble
