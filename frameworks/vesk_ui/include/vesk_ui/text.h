// Text: Pango-shaped runs, measuring, eliding and caret geometry, with an LRU cache of shaped layouts.
// Shaping is the expensive step; drawing a cached layout is cheap, so every draw goes through the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_ui/color.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text_style.h"

struct _PangoLayout;

namespace vesk_ui {

/// One shaped text (a Pango layout). Immutable once shaped; shared between the cache and recorded scenes.
class ShapedText {
  public:
    /// Takes over one reference to `layout`.
    explicit ShapedText(_PangoLayout* layout);
    ~ShapedText();
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;

    /// The logical extents of the whole text.
    Size size() const { return size_; }
    /// Number of lines after wrapping.
    int line_count() const;
    /// Glyphs no installed font has (drawn as boxes); 0 when every character has a glyph.
    int unknown_glyphs() const;
    /// The distance from the top of the box to the first line's baseline.
    double baseline() const;
    /// The caret rectangle (zero width) before the byte `index`, relative to the box's top-left corner.
    Rect caret_rect(std::size_t index) const;
    /// The byte index of the grapheme boundary nearest to `p` (relative to the box's top-left corner).
    std::size_t hit_test(Point p) const;
    /// The next (forward) or previous (backward) grapheme boundary from byte `index`, clamped to the text.
    std::size_t move_cursor(std::size_t index, bool forward) const;
    /// True when Pango had to ellipsize the text to fit its maximum width.
    bool is_elided() const;

    /// The layout for the rasteriser; not for widgets.
    _PangoLayout* layout() const { return layout_; }

  private:
    _PangoLayout* layout_;
    Size size_;
};

/// Hits and misses of the shaped-layout cache since creation or the last reset.
struct TextCacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::size_t entries = 0;
    std::size_t bytes = 0;  ///< estimated memory of the cached layouts and their texts
};

/// Measures, shapes and records text. One per window; used on the UI thread only.
class TextRenderer {
  public:
    /// A renderer whose cache keeps up to `cache_capacity` shaped layouts taking about `cache_bytes` at most
    /// (a layout costs in proportion to its text, so a few very long lines cannot fill memory).
    explicit TextRenderer(std::size_t cache_capacity = 4096, std::size_t cache_bytes = 32u << 20);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    /// The logical size of `text` set on one line in a sans font of `size` pixels.
    Size measure(std::string_view text, double size) const;
    /// The logical size of `text` in `style`, wrapped or elided at `max_width` when given.
    Size measure(std::string_view text, const TextStyle& style,
                 std::optional<double> max_width = std::nullopt, TextWrap wrap = TextWrap::ElideEnd) const;

    /// Records `text` with its box's top-left corner at `position` (moved by `transform`). With a maximum
    /// width, a longer text is elided with "…". Returns the drawn size.
    Size draw_text(Scene& scene, std::string_view text, Point position, double size, Color color,
                   std::optional<double> max_width = std::nullopt, Transform transform = {}) const;
    /// As above with a full style and a wrap mode.
    Size draw_text(Scene& scene, std::string_view text, Point position, const TextStyle& style, Color color,
                   std::optional<double> max_width, TextWrap wrap, Transform transform = {}) const;

    /// `text` shortened at a grapheme boundary so that it plus "…" fits in `max_width` at `size`; the text
    /// itself when it already fits. The result never exceeds `max_width` unless even "…" alone does not fit.
    std::string elide_to_width(std::string_view text, double size, double max_width) const;
    /// As above for a full style.
    std::string elide_to_width(std::string_view text, const TextStyle& style, double max_width) const;

    /// The shaped layout of `text`, from the cache when present.
    std::shared_ptr<const ShapedText> shape(std::string_view text, const TextStyle& style,
                                            std::optional<double> max_width = std::nullopt,
                                            TextWrap wrap = TextWrap::ElideEnd) const;

    /// Cache counters.
    TextCacheStats cache_stats() const;
    /// Drops every cached layout and resets the counters.
    void clear_cache();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_ui
