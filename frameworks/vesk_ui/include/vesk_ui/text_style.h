// How a text run is set: size in logical pixels, family and weight.
#pragma once

#include <cstdint>

namespace vesk_ui {

/// The font families the UI uses: proportional for chrome, monospace for code.
enum class FontFamily : std::uint8_t { Sans, Mono };

/// The weights the UI uses.
enum class FontWeight : std::uint8_t { Regular, Bold };

/// How a text is wrapped when it has a maximum width.
enum class TextWrap : std::uint8_t {
    /// One line; text wider than the maximum width is elided with "…".
    ElideEnd,
    /// Wrapped at word boundaries (falling back to characters) to the maximum width.
    Word,
};

/// Size (logical pixels), family and weight of a text run.
struct TextStyle {
    double size = 13;
    FontFamily family = FontFamily::Sans;
    FontWeight weight = FontWeight::Regular;

    /// A regular sans-serif style of the given size.
    static TextStyle sans(double px) { return {px, FontFamily::Sans, FontWeight::Regular}; }
    /// A regular monospace style of the given size.
    static TextStyle mono(double px) { return {px, FontFamily::Mono, FontWeight::Regular}; }
    /// The same style in bold.
    TextStyle bold() const { return {size, family, FontWeight::Bold}; }
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace vesk_ui
