/*
 * Small colour helpers that work on float channels in the 0..1 range, doing the arithmetic in
 * 8-bit steps where blending needs it.
 */
#include "vesk_ui/color.h"

#include <algorithm>
#include <cmath>

namespace vesk_ui::paint {

Color with_alpha(Color c, std::uint8_t alpha) {
    c.a = alpha / 255.0f;
    return c;
}

namespace {
float mix_channel(float a, float b, float t) {
    const float a8 = a * 255.0f;
    const float b8 = b * 255.0f;
    // Each channel is blended on the 0..255 scale and snapped to a whole step. For example, 0 to 1
    // at t = 0.5 gives 127.5, which rounds to 128 and returns 128/255.
    const float v = std::clamp(std::round(a8 + (b8 - a8) * t), 0.0f, 255.0f);  // std::round is half away
    return v / 255.0f;
}
}  // namespace

Color mix(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t), 1.0f};
}

double luminance(Color c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

}  // namespace vesk_ui::paint
