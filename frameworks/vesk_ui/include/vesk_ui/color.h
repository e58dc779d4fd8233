// Colours (straight alpha, channels 0..1) and the two colour helpers every view uses.
#pragma once

#include <cstdint>

namespace vesk_ui {

/// An RGBA colour with straight (not premultiplied) alpha; channels are 0..1.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    /// An opaque colour from 8-bit channels.
    static constexpr Color rgb8(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
        return {r8 / 255.0f, g8 / 255.0f, b8 / 255.0f, 1.0f};
    }
    /// An opaque colour from 0xRRGGBB.
    static constexpr Color hex(std::uint32_t rgb) {
        return rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
    }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }
    friend bool operator==(const Color&, const Color&) = default;
};

namespace paint {

/// The colour `c` with alpha `alpha / 255` (its own alpha is replaced).
Color with_alpha(Color c, std::uint8_t alpha);

/// Channel-wise blend of the 8-bit RGB values: a + (b - a) * t with t clamped to [0, 1], rounded half away
/// from zero and clamped to [0, 255]; the result is opaque.
Color mix(Color a, Color b, float t);

/// Relative luminance (0 black .. 1 white) of the colour's RGB, ignoring alpha.
double luminance(Color c);

}  // namespace paint
}  // namespace vesk_ui
