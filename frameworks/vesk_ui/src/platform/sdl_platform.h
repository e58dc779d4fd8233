// The SDL2 window: events, wake-ups through an SDL user event, cairo drawing straight into the window
// surface.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vesk_ui/platform.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace vesk_ui {

/// What a window opens with.
struct WindowOptions {
    /// The title bar's text.
    std::string title;
    /// The content size in logical pixels.
    Size size;
    /// The application id, also the window's class (WM_CLASS on X11, app_id on Wayland), so the desktop
    /// matches the window to its menu entry; empty: SDL's default.
    std::string app_id;
    /// The window's icon as PNG bytes; empty: none.
    std::span<const std::uint8_t> icon_png;
};

/// A resizable, high-DPI aware SDL window.
class SdlPlatform final : public Platform {
  public:
    /// Opens the window on the desktop's X11 or Wayland display, or returns why it could not be opened
    /// ("no display (…)" when neither DISPLAY nor WAYLAND_DISPLAY names one).
    static std::variant<std::unique_ptr<SdlPlatform>, std::string> open(const WindowOptions& options);
    ~SdlPlatform() override;

    void wait_events(std::optional<Clock::time_point> deadline, std::vector<PlatformEvent>& out) override;
    void wake() override;
    Size logical_size() const override { return size_; }
    double scale() const override { return scale_; }
    void request_size(Size size) override;
    void present(const Scene& scene, Color background) override;
    double refresh_rate() const override { return refresh_rate_; }
    void set_title(const std::string& title) override;
    void set_cursor(CursorShape shape) override;
    void set_text_input(std::optional<TextInputKind> kind, std::optional<Rect> caret) override;
    void set_pointer_capture(bool captured) override;
    Clipboard& clipboard() override { return *clipboard_; }

  private:
    SdlPlatform(SDL_Window* window, std::uint32_t wake_type, double window_scale,
                std::optional<double> scale_override);
    void translate(const SDL_Event& e, std::vector<PlatformEvent>& out);
    void refresh_metrics();

    SDL_Window* window_;
    std::uint32_t wake_type_;
    std::atomic<bool> wake_pending_{false};
    Size size_;
    /// Window units per logical pixel: the desktop's scale where the window system does not scale (X11).
    double window_scale_ = 1;
    /// Physical pixels per window unit: the buffer scale where the window system scales (Wayland).
    double pixel_ratio_ = 1;
    /// VESK_UI_SCALE, which overrides the buffer scale too.
    std::optional<double> scale_override_;
    /// Physical pixels per logical pixel: window_scale_ * pixel_ratio_.
    double scale_ = 1;
    double refresh_rate_ = 60;
    std::array<SDL_Cursor*, 8> cursors_{};
    CursorShape cursor_ = CursorShape::Default;
    bool text_input_active_ = false;
    bool pointer_captured_ = false;
    std::unique_ptr<Clipboard> clipboard_;
    std::vector<std::uint8_t> staging_;
};

}  // namespace vesk_ui
