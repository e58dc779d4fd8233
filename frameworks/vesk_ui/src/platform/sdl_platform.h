// The SDL2 window: events, wake-ups through an SDL user event, cairo drawing straight into the window
// surface.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vesk_ui/platform.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace vesk_ui {

/// A resizable, high-DPI aware SDL window.
class SdlPlatform final : public Platform {
  public:
    /// Opens the window, or returns why it could not be opened.
    static std::variant<std::unique_ptr<SdlPlatform>, std::string> open(const std::string& title, Size size);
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
    SdlPlatform(SDL_Window* window, std::uint32_t wake_type);
    void translate(const SDL_Event& e, std::vector<PlatformEvent>& out);
    void refresh_metrics();

    SDL_Window* window_;
    std::uint32_t wake_type_;
    std::atomic<bool> wake_pending_{false};
    Size size_;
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
