/*
 * A windowless platform. Events posted from any thread wait in a queue guarded by a mutex.
 * wait_events blocks on a condition variable until an event or a wake arrives, then drains all of
 * them in one call. Resizes go through that same queue, and present only counts frames.
 */
#include "vesk_ui/platform.h"

namespace vesk_ui {

// A non-positive scale falls back to 1, and a non-positive refresh rate falls back to 60.
HeadlessPlatform::HeadlessPlatform(Size size, double scale, double refresh_rate)
    : size_(size), scale_(scale > 0 ? scale : 1), refresh_rate_(refresh_rate > 0 ? refresh_rate : 60) {}

void HeadlessPlatform::wait_events(std::optional<Clock::time_point> deadline,
                                   std::vector<PlatformEvent>& out) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups. When the deadline passes first, the code
    // below still drains whatever is queued, which may be nothing.
    auto ready = [this] { return woken_ || !queue_.empty(); };
    if (deadline) {
        cv_.wait_until(lock, *deadline, ready);
    } else {
        cv_.wait(lock, ready);
    }
    // Several wake() calls made before this point collapse into one WakeEvent, which goes out
    // ahead of the queued events.
    if (woken_) {
        woken_ = false;
        out.emplace_back(WakeEvent{});
    }
    while (!queue_.empty()) {
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
}

void HeadlessPlatform::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_one();
}

void HeadlessPlatform::post(PlatformEvent event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
    }
    cv_.notify_one();
}

Size HeadlessPlatform::logical_size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void HeadlessPlatform::request_size(Size size) {
    {
        std::lock_guard lock(mutex_);
        size_ = size;
    }
    // Posted after the lock is released, since post locks the same mutex again.
    post(ResizedEvent{size, scale_});
}

void HeadlessPlatform::present(const Scene& scene, Color background) {
    (void)scene, (void)background;  // nothing to show; screenshots rasterise the loop's last scene
    std::lock_guard lock(mutex_);
    ++presents_;
}

std::uint64_t HeadlessPlatform::present_count() const {
    std::lock_guard lock(mutex_);
    return presents_;
}

void HeadlessPlatform::set_text_input(std::optional<TextInputKind> kind, std::optional<Rect> caret) {
    (void)caret;
    text_input_ = kind;
}

}  // namespace vesk_ui
