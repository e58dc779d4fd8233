// What the frame loop needs from the place it runs in: events, waking, presenting and window services.
// The SDL window is one platform; HeadlessPlatform runs with no display at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk_ui/clipboard.h"
#include "vesk_ui/color.h"
#include "vesk_ui/event.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/widget.h"

namespace vesk_ui {

/// The window changed to `size` logical pixels at `scale` physical pixels per logical pixel.
struct ResizedEvent {
    Size size;
    double scale = 1;
};
/// The window's content was lost (uncovered, remapped) and must be presented again.
struct ExposedEvent {};
/// The system asked the program to end (a signal such as SIGTERM): the window closes without asking.
struct QuitRequestedEvent {};
/// The user asked to close the window (the window manager's close button): the root may decline.
struct CloseRequestedEvent {};
/// Someone called wake().
struct WakeEvent {};

/// Everything a platform reports to the loop.
using PlatformEvent =
    std::variant<Event, ResizedEvent, ExposedEvent, QuitRequestedEvent, WakeEvent, CloseRequestedEvent>;

/// A place the frame loop runs in.
class Platform {
  public:
    virtual ~Platform() = default;
    /// Waits until an event or a wake arrives or `deadline` passes (no deadline: indefinitely), then appends
    /// every available event to `out`. Returns at once when events are already waiting.
    virtual void wait_events(std::optional<Clock::time_point> deadline, std::vector<PlatformEvent>& out) = 0;
    /// Makes a waiting wait_events return with a WakeEvent. Thread-safe.
    virtual void wake() = 0;
    /// The content size in logical pixels.
    virtual Size logical_size() const = 0;
    /// Physical pixels per logical pixel.
    virtual double scale() const = 0;
    /// Asks for a new content size (automation's `resize`); the platform reports a ResizedEvent.
    virtual void request_size(Size size) = 0;
    /// Shows `scene`: rasterised over `background` and put on screen.
    virtual void present(const Scene& scene, Color background) = 0;
    /// The display's refresh rate in frames per second.
    virtual double refresh_rate() const { return 60; }
    /// Sets the window title.
    virtual void set_title(const std::string& title) { (void)title; }
    /// Sets the pointer's shape.
    virtual void set_cursor(CursorShape shape) { (void)shape; }
    /// Starts text input (with the input method's caret anchor) or stops it when `kind` is empty.
    virtual void set_text_input(std::optional<TextInputKind> kind, std::optional<Rect> caret) {
        (void)kind, (void)caret;
    }
    /// Keeps delivering pointer events while the pointer is outside the window (a drag in progress).
    virtual void set_pointer_capture(bool captured) { (void)captured; }
    /// The clipboard.
    virtual Clipboard& clipboard() = 0;
};

/// A platform without any display: events come only from automation, presenting only counts.
class HeadlessPlatform final : public Platform {
  public:
    /// A headless surface of `size` logical pixels at `scale`.
    explicit HeadlessPlatform(Size size, double scale = 1, double refresh_rate = 60);

    void wait_events(std::optional<Clock::time_point> deadline, std::vector<PlatformEvent>& out) override;
    void wake() override;
    Size logical_size() const override;
    double scale() const override { return scale_; }
    void request_size(Size size) override;
    void present(const Scene& scene, Color background) override;
    double refresh_rate() const override { return refresh_rate_; }
    Clipboard& clipboard() override { return clipboard_; }

    /// Queues an event as if it came from a device (thread-safe); used by tests.
    void post(PlatformEvent event);
    /// How many times a scene was presented.
    std::uint64_t present_count() const;
    /// The last text-input request (kind and caret), for tests.
    std::optional<TextInputKind> text_input_kind() const { return text_input_; }
    void set_text_input(std::optional<TextInputKind> kind, std::optional<Rect> caret) override;
    /// The last cursor shape requested.
    CursorShape cursor() const { return cursor_; }
    void set_cursor(CursorShape shape) override { cursor_ = shape; }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<PlatformEvent> queue_;
    bool woken_ = false;
    Size size_;
    double scale_;
    double refresh_rate_;
    std::uint64_t presents_ = 0;
    MemoryClipboard clipboard_;
    std::optional<TextInputKind> text_input_;
    CursorShape cursor_ = CursorShape::Default;
};

}  // namespace vesk_ui
