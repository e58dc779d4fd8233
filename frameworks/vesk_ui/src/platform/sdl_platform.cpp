/*
 * Runs an application window on SDL2. It opens the window on an X11 or Wayland display, turns SDL
 * events into PlatformEvents, and draws each Scene by rasterising into the window surface. Sizes
 * pass through two factors: window_scale_ (window units per logical pixel, the desktop scale on
 * X11) and pixel_ratio_ (surface pixels per window unit, set by a Wayland compositor).
 * refresh_metrics recomputes both, together with scale_ and size_, after every size change, and
 * translate, present and set_text_input read them. wake queues one user event that wait_events
 * hands back as a WakeEvent. An atomic flag keeps at most one such event pending.
 */
#include "platform/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/desktop_scale.h"
#include "platform/window_handle.h"
#include "vesk_base/utf8.h"
#include "vesk_ui/portal.h"
#include "vesk_ui/render/raster.h"

namespace vesk_ui {

namespace {

constexpr std::string_view kNoDisplay = "no display (set DISPLAY or WAYLAND_DISPLAY, or use --headless)";

// Copies the strings SDL allocates into std::string and releases them with SDL_free. When no text
// is held, or SDL returns null, the result is nullopt.
class SdlClipboard final : public Clipboard {
  public:
    std::optional<std::string> text() override {
        if (!SDL_HasClipboardText()) return std::nullopt;
        char* raw = SDL_GetClipboardText();
        if (!raw) return std::nullopt;
        std::string result(raw);
        SDL_free(raw);
        return result;
    }
    void set_text(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
    std::optional<std::string> primary_text() override {
        if (!SDL_HasPrimarySelectionText()) return std::nullopt;
        char* raw = SDL_GetPrimarySelectionText();
        if (!raw) return std::nullopt;
        std::string result(raw);
        SDL_free(raw);
        return result;
    }
    void set_primary_text(const std::string& text) override { SDL_SetPrimarySelectionText(text.c_str()); }
};

// The KMOD_ masks cover both the left and right keys, so either Ctrl counts as Ctrl. The fields
// are ordered Ctrl, Shift, Alt, GUI.
Modifiers modifiers_from(Uint16 mod) {
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

std::string utf8_of(std::uint32_t cp) {
    std::string s;
    vesk::utf8::append(s, cp);
    return s;
}

// The character a key stands for on the US layout, by its position: shortcuts are named by Latin letters,
// and a layout whose letters are not Latin (Cyrillic, Greek, …) still has to reach them, as it does in other
// toolkits.
std::optional<char> latin_at(SDL_Scancode code) {
    // Relies on SDL's A–Z and 1–9 scancodes being contiguous; the scancode for D gives 'a' + 3 =
    // 'd'. 0 comes after 9 among the scancodes, so it needs its own case below.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return static_cast<char>('a' + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return static_cast<char>('1' + (code - SDL_SCANCODE_1));
    switch (code) {
        case SDL_SCANCODE_0:
            return '0';
        case SDL_SCANCODE_MINUS:
            return '-';
        case SDL_SCANCODE_EQUALS:
            return '=';
        case SDL_SCANCODE_LEFTBRACKET:
            return '[';
        case SDL_SCANCODE_RIGHTBRACKET:
            return ']';
        case SDL_SCANCODE_BACKSLASH:
            return '\\';
        case SDL_SCANCODE_SEMICOLON:
            return ';';
        case SDL_SCANCODE_APOSTROPHE:
            return '\'';
        case SDL_SCANCODE_GRAVE:
            return '`';
        case SDL_SCANCODE_COMMA:
            return ',';
        case SDL_SCANCODE_PERIOD:
            return '.';
        case SDL_SCANCODE_SLASH:
            return '/';
        default:
            return std::nullopt;
    }
}

std::optional<Key> key_from(const SDL_Keysym& keysym) {
    const SDL_Keycode sym = keysym.sym;
    // A non-Latin symbol with a shortcut modifier held: the key at that position on the US layout.
    const bool latin = sym < 0x80 || (sym & SDLK_SCANCODE_MASK) != 0;
    // sym below 0x80 is an ASCII character, and a sym with the scancode mask is a key with no
    // character (arrows, F keys). Anything else is a non-Latin character, such as a Cyrillic
    // letter. With Ctrl, Alt or GUI held, such a letter is replaced by the US-layout character at
    // the same key position. Without one of those modifiers, it falls through to be reported as
    // the character itself.
    if (!latin && (keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) {
        if (auto c = latin_at(keysym.scancode)) return Key::character(std::string(1, *c));
    }
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::named_key(NamedKey::Enter);
        case SDLK_ESCAPE:
            return Key::named_key(NamedKey::Escape);
        case SDLK_TAB:
            return Key::named_key(NamedKey::Tab);
        case SDLK_BACKSPACE:
            return Key::named_key(NamedKey::Backspace);
        case SDLK_DELETE:
            return Key::named_key(NamedKey::Delete);
        case SDLK_SPACE:
            return Key::named_key(NamedKey::Space);
        case SDLK_UP:
            return Key::named_key(NamedKey::ArrowUp);
        case SDLK_DOWN:
            return Key::named_key(NamedKey::ArrowDown);
        case SDLK_LEFT:
            return Key::named_key(NamedKey::ArrowLeft);
        case SDLK_RIGHT:
            return Key::named_key(NamedKey::ArrowRight);
        case SDLK_HOME:
            return Key::named_key(NamedKey::Home);
        case SDLK_END:
            return Key::named_key(NamedKey::End);
        case SDLK_PAGEUP:
            return Key::named_key(NamedKey::PageUp);
        case SDLK_PAGEDOWN:
            return Key::named_key(NamedKey::PageDown);
        case SDLK_APPLICATION:
        case SDLK_MENU:
            return Key::named_key(NamedKey::ContextMenu);
        case SDLK_INSERT:
            return Key::named_key(NamedKey::Insert);
        default:
            break;
    }
    // Assumes NamedKey's F1 to F12 are consecutive, as SDL's keycodes are. SDLK_F5 maps to F1 + 4.
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        return Key::named_key(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (sym - SDLK_F1)));
    }
    // Control characters below space, DEL and unhandled scancode-masked keys give nullopt, and
    // translate then emits no KeyEvent at all. Space and Return never get here, because the switch
    // above already returned for them.
    if ((sym & SDLK_SCANCODE_MASK) == 0 && sym >= 0x20 && sym != 0x7f) return Key::character(utf8_of(sym));
    return std::nullopt;
}

// CursorShape::Default, and any shape not listed, gets the arrow.
SDL_SystemCursor system_cursor(CursorShape shape) {
    switch (shape) {
        case CursorShape::Text:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case CursorShape::Pointer:
            return SDL_SYSTEM_CURSOR_HAND;
        case CursorShape::RowResize:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case CursorShape::ColumnResize:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorShape::Move:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case CursorShape::NotAllowed:
            return SDL_SYSTEM_CURSOR_NO;
        case CursorShape::Wait:
            return SDL_SYSTEM_CURSOR_WAIT;
        case CursorShape::Default:
            break;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

bool has_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Only a real desktop session will do. SDL would otherwise fall back to its offscreen, dummy or KMSDRM
// drivers, and the program would run on with no window and no word to the user.
std::optional<std::string> init_desktop_video() {
    // x11 is tried before wayland when both variables are set. If neither is set, the error is
    // kNoDisplay and SDL is never initialised.
    std::vector<std::string> drivers;
    if (has_value("DISPLAY")) drivers.emplace_back("x11");
    if (has_value("WAYLAND_DISPLAY")) drivers.emplace_back("wayland");
    if (drivers.empty()) return std::string(kNoDisplay);
    // A user who asks SDL for one of the two gets it tried first.
    if (const char* wanted = std::getenv("SDL_VIDEODRIVER")) {
        // rotate moves only the named driver to the front. For example, with
        // SDL_VIDEODRIVER=wayland, [x11, wayland] becomes [wayland, x11]. A value naming any other
        // driver is ignored.
        auto it = std::find(drivers.begin(), drivers.end(), wanted);
        if (it != drivers.end()) std::rotate(drivers.begin(), it, it + 1);
    }
    std::string failures;
    for (const std::string& driver : drivers) {
        // The override priority makes this hint win over SDL_VIDEODRIVER, so SDL cannot pick a
        // driver outside this list.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return std::nullopt;
        if (!failures.empty()) failures += "; ";
        failures += driver + ": " + SDL_GetError();
        // Each failed attempt is shut down before the next driver is tried, so that one starts
        // from an uninitialised SDL.
        SDL_Quit();
    }
    // The message lists every attempt, as in "x11: <error>; wayland: <error>".
    return failures + " (use --headless to run without a display)";
}

// An empty PNG, or one that fails to decode, leaves the window with SDL's default icon and reports
// nothing.
void set_window_icon(SDL_Window* window, std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    auto image = render::decode_png(png);
    if (!image) return;
    // cairo keeps alpha premultiplied; SDL's ARGB8888 surfaces, and _NET_WM_ICON after them, do not.
    for (std::uint32_t& pixel : image->pixels) {
        // Pixels that are fully transparent or fully opaque are the same in both forms. Skipping
        // them also avoids dividing by zero.
        const std::uint32_t a = pixel >> 24;
        if (a == 0 || a == 255) continue;
        // Divides each channel by alpha with rounding. With a = 128 and a premultiplied channel of
        // 64, the result is (64·255 + 64) / 128 = 128. The min guards channels larger than alpha.
        auto straight = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
        pixel = (a << 24) | (straight((pixel >> 16) & 0xff) << 16) | (straight((pixel >> 8) & 0xff) << 8) |
                straight(pixel & 0xff);
    }
    // The surface wraps image->pixels without copying them. It is freed below while image is still
    // alive, and the rows are packed at width·4 bytes.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        image->pixels.data(), image->width, image->height, 32, image->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

std::variant<std::unique_ptr<SdlPlatform>, std::string> SdlPlatform::open(const WindowOptions& options) {
    const std::string& title = options.title;
    const Size size = options.size;
    // SDL reads the window class from the environment when the video driver starts. The desktop finds the
    // menu entry (StartupWMClass) and icon of a window through it, so it must be the application id.
    if (!options.app_id.empty()) {
        // Must happen before init_desktop_video, since SDL reads these variables only when the
        // driver starts. The final argument 1 replaces any value already set.
        setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 1);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 1);
    }
    // A click on an unfocused window should act at once, as users (and xdotool) expect.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL otherwise asks an X11 compositor to bypass compositing for its windows. "0" keeps this
    // window composited like any other.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // We draw every pixel with cairo: the native (MIT-SHM) window surface is all we need. Without this SDL
    // probes OpenGL with a hidden test window, which loads the whole GL driver stack at start-up.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The close button reaches the root as a close request it may decline; only a signal quits outright.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The reason from init_desktop_video becomes the variant's string alternative.
    if (auto error = init_desktop_video()) return *error;
    // X11 leaves scaling to each program, which follows GDK_SCALE or Xft.dpi like the desktop's toolkits; a
    // Wayland compositor tells SDL its buffer scale, and the window's size stays in the compositor's units.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    // X resources are read only under X11. Under Wayland just the environment variables count.
    const ScaleSettings settings =
        scale_settings_from_environment(driver == "x11" ? read_x_resources() : std::nullopt);
    // Parsed on its own because on Wayland it has to be applied after the compositor's buffer
    // scale is known. An invalid value becomes nullopt.
    const std::optional<double> scale_override =
        settings.vesk_ui_scale ? parse_scale(*settings.vesk_ui_scale) : std::nullopt;
    // For example, with Xft.dpi 144 on X11 and no variables set, the scale is 1.5, so an 800×600
    // logical size opens a 1200×900 window. Wayland windows open at the logical size in compositor
    // units.
    const double window_scale = driver == "x11" ? desktop_scale(settings) : 1.0;
    // SDL_RegisterEvents returns (Uint32)-1 when no user event numbers are left, which is checked
    // below.
    const Uint32 wake_type = SDL_RegisterEvents(1);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(std::lround(size.width * window_scale)),
                                          static_cast<int>(std::lround(size.height * window_scale)),
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window || wake_type == static_cast<Uint32>(-1)) {
        // The error text is read first, so the cleanup calls below cannot replace it.
        std::string error = SDL_GetError();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return error;
    }
    set_window_icon(window, options.icon_png);
    // The desktop portal's dialogs open over the window named so.
    if (std::string handle = portal_window_handle(window); !handle.empty()) portal::set_parent_window(handle);
    // On X11, desktop_scale already folded VESK_UI_SCALE into window_scale. Passing the override
    // there as well would apply it a second time, so only Wayland receives it.
    return std::unique_ptr<SdlPlatform>(
        new SdlPlatform(window, wake_type, window_scale, driver == "x11" ? std::nullopt : scale_override));
}

SdlPlatform::SdlPlatform(SDL_Window* window, std::uint32_t wake_type, double window_scale,
                         std::optional<double> scale_override)
    : window_(window),
      wake_type_(wake_type),
      window_scale_(window_scale),
      scale_override_(scale_override),
      clipboard_(std::make_unique<SdlClipboard>()) {
    SDL_StopTextInput();  // SDL starts with text input on; widgets turn it on when they take text
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // The logical size is taken with the scale the window was opened at, before refresh_metrics
    // changes window_scale_. request_size then re-creates that logical size under the override.
    // For example, with an override of 3 and a buffer scale of 2, window_scale_ becomes 1.5. An
    // 800×600 request then sets 1200×900 window units, which is 2400×1800 surface pixels, and
    // scale_ is 3.
    const Size wanted{w / window_scale_, h / window_scale_};
    refresh_metrics();
    // Only now is the buffer scale known that VESK_UI_SCALE has to make up for.
    if (scale_override_) request_size(wanted);
    SDL_DisplayMode mode;
    // The display index is -1 on failure, and max falls back to display 0. An unknown rate of 0
    // leaves the default of 60.
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
        mode.refresh_rate > 0) {
        refresh_rate_ = mode.refresh_rate;
    }
}

// Cursors are created lazily in set_cursor, so any slot may still be null. SDL_Quit pairs with the
// SDL_Init done in init_desktop_video.
SdlPlatform::~SdlPlatform() {
    for (SDL_Cursor* c : cursors_) {
        if (c) SDL_FreeCursor(c);
    }
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

void SdlPlatform::refresh_metrics() {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // The surface's pixel width over the window's width gives the buffer scale. For example, an
    // 800-unit-wide window with a 1600-pixel surface gives 2, and a zero width gives 1.
    pixel_ratio_ = surface && w > 0 ? static_cast<double>(surface->w) / w : 1.0;
    // With an override, window_scale_ is chosen so that scale_ comes out equal to the override
    // whatever the compositor's ratio.
    if (scale_override_) window_scale_ = *scale_override_ / pixel_ratio_;
    scale_ = window_scale_ * pixel_ratio_;
    // size_ is in logical pixels. For example, 1200 window units at window_scale_ 1.5 gives 800.
    size_ = Size{w / window_scale_, h / window_scale_};
}

void SdlPlatform::wake() {
    // exchange returns the previous flag. translate clears it when the event arrives, so a wake
    // after that point queues a fresh event.
    if (wake_pending_.exchange(true)) return;  // one queued wake-up is enough
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = wake_type_;
    SDL_PushEvent(&e);
}

void SdlPlatform::wait_events(std::optional<Clock::time_point> deadline, std::vector<PlatformEvent>& out) {
    SDL_Event e;
    int got = 0;
    if (!deadline) {
        got = SDL_WaitEvent(&e);
    } else {
        const auto remaining = *deadline - Clock::now();
        // Round up so the loop never wakes a little early and spins until the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
        // A deadline already reached only polls, without blocking. For example, 2.3 ms remaining
        // waits 3 ms. After the first event, every other event already queued is drained in the
        // same call.
        got = ms <= 0 ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, static_cast<int>(ms));
    }
    if (!got) return;
    translate(e, out);
    while (SDL_PollEvent(&e)) translate(e, out);
}

void SdlPlatform::translate(const SDL_Event& e, std::vector<PlatformEvent>& out) {
    // The wake type is a value known only at run time, so it cannot be a case label and is checked
    // before the switch.
    if (e.type == wake_type_) {
        wake_pending_ = false;
        out.emplace_back(WakeEvent{});
        return;
    }
    switch (e.type) {
        case SDL_QUIT:
            out.emplace_back(QuitRequestedEvent{});
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // Metrics are refreshed first so the event carries the new logical size and
                    // scale.
                    refresh_metrics();
                    out.emplace_back(ResizedEvent{size_, scale_});
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                    out.emplace_back(ExposedEvent{});
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out.emplace_back(Event{FocusEvent{true}});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out.emplace_back(Event{FocusEvent{false}});
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    out.emplace_back(Event{PointerLeaveEvent{}});
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    out.emplace_back(CloseRequestedEvent{});
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (auto key = key_from(e.key.keysym)) {
                out.emplace_back(
                    Event{KeyEvent{*key, e.type == SDL_KEYDOWN ? KeyState::Pressed : KeyState::Released,
                                   modifiers_from(e.key.keysym.mod), e.key.repeat != 0}});
            }
            break;
        case SDL_TEXTINPUT:
            out.emplace_back(Event{TextInputEvent{e.text.text}});
            break;
        case SDL_TEXTEDITING: {
            const char* text = e.edit.text;
            const std::string_view view(text);
            // edit.start counts characters, not bytes. The loop steps that many boundaries to get
            // a byte offset, and stops at the end of the text if start runs past it.
            std::size_t cursor = 0;
            for (int i = 0; i < e.edit.start && cursor < view.size(); ++i)
                cursor = vesk::utf8::next_boundary(view, cursor);
            out.emplace_back(Event{ImeCompositionEvent{text, cursor}});
            break;
        }
        case SDL_MOUSEMOTION:
            // SDL gives positions in window units. Multiplying by pixel_ratio_ gives surface
            // pixels, and scale_ goes along so receivers can convert back to logical pixels.
            out.emplace_back(
                Event{PointerMoveEvent{Point{e.motion.x * pixel_ratio_, e.motion.y * pixel_ratio_}, scale_,
                                       modifiers_from(SDL_GetModState())}});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PointerButton button = PointerButton::Left;
            if (e.button.button == SDL_BUTTON_RIGHT) button = PointerButton::Right;
            if (e.button.button == SDL_BUTTON_MIDDLE) button = PointerButton::Middle;
            out.emplace_back(Event{PointerButtonEvent{
                Point{e.button.x * pixel_ratio_, e.button.y * pixel_ratio_}, scale_, button,
                e.type == SDL_MOUSEBUTTONDOWN ? KeyState::Pressed : KeyState::Released, e.button.clicks,
                modifiers_from(SDL_GetModState())}});
            break;
        }
        case SDL_MOUSEWHEEL: {
            int mx = 0;
            int my = 0;
            SDL_GetMouseState(&mx, &my);
            // SDL_MOUSEWHEEL_FLIPPED means the values arrive negated, and multiplying by -1 undoes
            // that on both axes.
            const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
            // SDL counts "away from the user" as positive y; content then moves towards its start.
            out.emplace_back(Event{WheelEvent{Point{mx * pixel_ratio_, my * pixel_ratio_}, scale_,
                                              flip * e.wheel.preciseX, -flip * e.wheel.preciseY,
                                              WheelUnit::Lines, modifiers_from(SDL_GetModState())}});
            break;
        }
        default:
            break;
    }
}

void SdlPlatform::request_size(Size size) {
    // The size is converted from logical pixels to window units. For example, 800×600 at
    // window_scale_ 1.5 becomes 1200×900. refresh_metrics updates logical_size at once. A window
    // manager that grants a different size is caught later by SDL_WINDOWEVENT_SIZE_CHANGED.
    SDL_SetWindowSize(window_, static_cast<int>(std::lround(size.width * window_scale_)),
                      static_cast<int>(std::lround(size.height * window_scale_)));
    refresh_metrics();
}

void SdlPlatform::present(const Scene& scene, Color background) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    // Only these two 32-bit formats share cairo's byte order, so only they are drawn in place. Any
    // other format takes the staging path.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (direct) {
        // XRGB8888 in memory is cairo's layout: draw straight into the window's pixels.
        render::rasterize_into(scene,
                               render::PixelTarget{static_cast<std::uint8_t*>(surface->pixels), surface->w,
                                                   surface->h, surface->pitch},
                               scale_, background);
    } else {
        // staging_ holds tightly packed ARGB8888 rows. It is kept between frames so its allocation
        // is reused, then converted into the surface's own format and pitch.
        const int pitch = surface->w * 4;
        staging_.resize(static_cast<std::size_t>(pitch) * surface->h);
        render::rasterize_into(scene, render::PixelTarget{staging_.data(), surface->w, surface->h, pitch},
                               scale_, background);
        SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, staging_.data(), pitch,
                          surface->format->format, surface->pixels, surface->pitch);
    }
    // The unlock mirrors the lock above, and the surface is pushed to the screen after the pixels
    // are complete.
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
}

void SdlPlatform::set_pointer_capture(bool captured) {
    // The cached state skips repeated SDL_CaptureMouse calls when the state has not changed.
    if (captured == pointer_captured_) return;
    SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
    pointer_captured_ = captured;
}

void SdlPlatform::set_title(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}

void SdlPlatform::set_cursor(CursorShape shape) {
    // cursors_ has one slot per CursorShape, 8 in all. A slot whose creation failed stays null and
    // is retried on the next call.
    if (shape == cursor_ && cursors_[static_cast<std::size_t>(shape)]) return;
    auto& slot = cursors_[static_cast<std::size_t>(shape)];
    if (!slot) slot = SDL_CreateSystemCursor(system_cursor(shape));
    if (slot) SDL_SetCursor(slot);
    cursor_ = shape;
}

void SdlPlatform::set_text_input(std::optional<TextInputKind> kind, std::optional<Rect> caret) {
    if (!kind) {
        if (text_input_active_) SDL_StopTextInput();
        text_input_active_ = false;
        return;
    }
    if (caret) {
        // SDL's text-input rectangle is in window units, so the caret is scaled by window_scale_
        // and not by scale_. Width and height are at least 1, so a zero-width caret still gives
        // the input method a rectangle.
        const double k = window_scale_;
        SDL_Rect r{static_cast<int>(caret->x0 * k), static_cast<int>(caret->y0 * k),
                   std::max(1, static_cast<int>(caret->width() * k)),
                   std::max(1, static_cast<int>(caret->height() * k))};
        SDL_SetTextInputRect(&r);
    }
    // The cached flag avoids restarting text input when only the caret moves.
    if (!text_input_active_) SDL_StartTextInput();
    text_input_active_ = true;
}

}  // namespace vesk_ui
