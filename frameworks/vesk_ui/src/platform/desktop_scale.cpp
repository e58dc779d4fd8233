/*
 * Works out how many physical pixels a logical pixel takes, from three optional text sources:
 * VESK_UI_SCALE, GDK_SCALE and the Xft.dpi line of the X resources. desktop_scale tries them in
 * that order and returns the first one that parses to a number from 0.5 to 4. Xft.dpi is first
 * divided by 96, and if nothing is usable the scale is 1. Callers fetch resource text with
 * read_x_resources, which opens and closes its own display connection. They pass it to
 * scale_settings_from_environment, which adds the two environment variables, and then hand the
 * settings to desktop_scale.
 */
#include "platform/desktop_scale.h"

#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>

namespace vesk_ui {

namespace {

// A value outside these bounds counts as unset rather than being clamped. For example, a GDK_SCALE
// of 5 falls through to Xft.dpi.
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 4;
// The resolution that counts as a scale of 1, as in every X toolkit.
constexpr double kBaseDpi = 96;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Accepts the text only when from_chars consumes all of it after trimming. So "2x" and an empty
// string give nullopt, and " 1.5\r" gives 1.5.
std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, the same as one that is absent.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<double> parse_scale(std::string_view text) {
    auto value = parse_number(text);
    if (!value || *value < kMinScale || *value > kMaxScale) return std::nullopt;
    return value;
}

std::optional<double> xft_dpi(std::string_view resources) {
    // One "name:\tvalue" per line; the last line for a name wins, as in Xlib's resource database.
    std::optional<double> dpi;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
        auto value = parse_number(line.substr(colon + 1));
        // A zero, negative or malformed value leaves any earlier usable line's value in place.
        if (value && *value > 0) dpi = value;
    }
    return dpi;
}

double desktop_scale(const ScaleSettings& settings) {
    if (settings.vesk_ui_scale) {
        if (auto scale = parse_scale(*settings.vesk_ui_scale)) return *scale;
    }
    if (settings.gdk_scale) {
        if (auto scale = parse_scale(*settings.gdk_scale)) return *scale;
    }
    if (settings.x_resources) {
        if (auto dpi = xft_dpi(*settings.x_resources)) {
            // Xft.dpi 192 gives 2 and 144 gives 1.5. A value of 40 gives about 0.42, which is
            // below kMinScale and so falls through to 1.
            const double scale = *dpi / kBaseDpi;
            if (scale >= kMinScale && scale <= kMaxScale) return scale;
        }
    }
    return 1;
}

ScaleSettings scale_settings_from_environment(std::optional<std::string> x_resources) {
    return ScaleSettings{environment("VESK_UI_SCALE"), environment("GDK_SCALE"), std::move(x_resources)};
}

std::optional<std::string> read_x_resources() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<std::string> resources;
    if (const char* text = XResourceManagerString(display)) resources = text;
    XCloseDisplay(display);
    return resources;
}

}  // namespace vesk_ui
