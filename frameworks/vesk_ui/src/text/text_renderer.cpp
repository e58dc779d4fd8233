/*
 * Turns text into Pango layouts for measuring, drawing, caret placement and elision, and caches
 * them. ShapedText owns one layout and answers geometry questions in logical pixels by dividing
 * Pango units by PANGO_SCALE. TextRenderer's Impl holds the Pango context and two caches: an LRU
 * of shaped layouts bounded by entry count and an estimated byte budget, and a map of elided
 * strings that is dropped wholesale when it fills. measure and draw_text go through shape, so
 * repeated text with the same style and width reuses a layout, while elide_to_width shapes the
 * whole text once and then measures candidates outside the cache.
 */
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <unordered_map>

#include "vesk_ui/text.h"

namespace vesk_ui {

// ---------------------------------------------------------------------------------------------------------------
// ShapedText
// ---------------------------------------------------------------------------------------------------------------

namespace {
// Uses the logical extents, which include line spacing; Pango units convert to pixels by dividing
// by PANGO_SCALE, so 10240 units at a scale of 1024 give 10 pixels.
Size layout_size(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE,
            static_cast<double>(logical.height) / PANGO_SCALE};
}

// Converts a character offset back to a byte index, clamped to len so an offset at or past the end
// yields the text length.
std::size_t char_offset_to_byte(const char* text, std::size_t len, long offset) {
    const char* p = g_utf8_offset_to_pointer(text, offset);
    return std::min(static_cast<std::size_t>(p - text), len);
}
}  // namespace

// Takes over the layout's reference, which the destructor releases; the size is computed once
// here.
ShapedText::ShapedText(_PangoLayout* layout) : layout_(layout), size_(layout_size(layout)) {}

ShapedText::~ShapedText() {
    g_object_unref(layout_);
}

int ShapedText::line_count() const {
    return pango_layout_get_line_count(layout_);
}

int ShapedText::unknown_glyphs() const {
    return pango_layout_get_unknown_glyphs_count(layout_);
}

double ShapedText::baseline() const {
    return static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
}

// index is a byte offset, clamped to the text length; the rect is built from the strong cursor's x
// and its top and bottom.
Rect ShapedText::caret_rect(std::size_t index) const {
    const char* text = pango_layout_get_text(layout_);
    index = std::min(index, std::strlen(text));
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout_, static_cast<int>(index), &strong, nullptr);
    const double x = static_cast<double>(strong.x) / PANGO_SCALE;
    const double y = static_cast<double>(strong.y) / PANGO_SCALE;
    return {x, y, x, y + static_cast<double>(strong.height) / PANGO_SCALE};
}

std::size_t ShapedText::hit_test(Point p) const {
    int index = 0;
    int trailing = 0;
    // The point is converted to Pango units and rounded to the nearest unit.
    pango_layout_xy_to_index(layout_, static_cast<int>(std::lround(p.x * PANGO_SCALE)),
                             static_cast<int>(std::lround(p.y * PANGO_SCALE)), &index, &trailing);
    const char* text = pango_layout_get_text(layout_);
    const std::size_t len = std::strlen(text);
    // `trailing` counts graphemes past the character at `index`: step over them so the caret lands on the
    // boundary nearest to the point.
    std::size_t result = static_cast<std::size_t>(index);
    for (int i = 0; i < trailing; ++i) result = move_cursor(result, true);
    return std::min(result, len);
}

// Takes and returns byte indices but walks Pango's per-character log attributes, stopping at the
// next or previous cursor position so combined characters are not split; at either end it stops at
// offset 0 or the end offset.
std::size_t ShapedText::move_cursor(std::size_t index, bool forward) const {
    const char* text = pango_layout_get_text(layout_);
    const std::size_t len = std::strlen(text);
    index = std::min(index, len);
    int n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n_attrs);
    // The attributes are indexed by character, so the byte index is turned into a character offset
    // first.
    long offset = g_utf8_pointer_to_offset(text, text + index);
    const long last = n_attrs - 1;  // one attribute per character plus one for the end
    if (forward) {
        while (offset < last) {
            ++offset;
            if (attrs[offset].is_cursor_position) break;
        }
    } else {
        while (offset > 0) {
            --offset;
            if (attrs[offset].is_cursor_position) break;
        }
    }
    return char_offset_to_byte(text, len, offset);
}

bool ShapedText::is_elided() const {
    return pango_layout_is_ellipsized(layout_);
}

// ---------------------------------------------------------------------------------------------------------------
// TextRenderer: Pango context and the LRU cache
// ---------------------------------------------------------------------------------------------------------------

namespace {
// Everything that changes a layout's result is part of the key, so two requests share a layout
// only when all six fields match.
struct CacheKey {
    std::string text;
    double size;
    FontFamily family;
    FontWeight weight;
    double max_width;  // negative: none
    TextWrap wrap;
    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    std::size_t operator()(const CacheKey& k) const {
        std::size_t h = std::hash<std::string>{}(k.text);
        // Each further hash is mixed into h, so the order in which fields are combined matters.
        auto combine = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        combine(std::hash<double>{}(k.size));
        combine(std::hash<double>{}(k.max_width));
        // The three enums are packed into one word at different bit positions before mixing.
        combine(static_cast<std::size_t>(k.family) | (static_cast<std::size_t>(k.weight) << 4) |
                (static_cast<std::size_t>(k.wrap) << 8));
        return h;
    }
};

// Only Mono maps to the monospace face; every other family gets the sans face.
const char* family_name(FontFamily family) {
    return family == FontFamily::Mono ? "DejaVu Sans Mono" : "DejaVu Sans";
}

constexpr std::string_view kEllipsis = "\u2026";

// What a shaped layout costs, estimated: its key text twice (key and layout) plus glyph and line records,
// which grow with the text, plus a fixed part for the layout object.
std::size_t estimated_bytes(std::string_view text) {
    // For a 10-byte text the estimate is 512 + 480 = 992 bytes.
    return 512 + text.size() * 48;
}
}  // namespace

struct TextRenderer::Impl {
    using Entry = std::pair<CacheKey, std::shared_ptr<const ShapedText>>;

    PangoFontMap* font_map = nullptr;
    PangoContext* context = nullptr;
    // At least 1, since the constructor turns 0 into 1; it also caps the number of elided strings.
    std::size_t capacity;
    std::size_t byte_capacity;
    // Sum of estimated_bytes over the entries in lru, kept in step on insert and eviction.
    std::size_t bytes = 0;
    std::list<Entry> lru;  // front: most recently used
    // Maps each key to its node in lru, so a hit can move that node to the front without searching
    // the list.
    std::unordered_map<CacheKey, std::list<Entry>::iterator, CacheKeyHash> index;
    // Second cache, for elide_to_width results, keyed with the target width and ElideEnd.
    std::unordered_map<CacheKey, std::string, CacheKeyHash> elided;
    std::size_t elided_bytes = 0;
    TextCacheStats stats;

    Impl(std::size_t cap, std::size_t byte_cap) : capacity(cap == 0 ? 1 : cap), byte_capacity(byte_cap) {
        font_map = pango_cairo_font_map_new();
        context = pango_font_map_create_context(font_map);
        // Logical pixels are 1/96 inch, so font sizes in pixels map 1:1.
        pango_cairo_context_set_resolution(context, 96.0);
        // Unhinted metrics keep measurements independent of the display scale; grey antialiasing keeps a
        // headless rendering identical to the window's.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
    }
    ~Impl() {
        // The cached layouts are released before the context and font map they were made from.
        lru.clear();
        index.clear();
        g_object_unref(context);
        g_object_unref(font_map);
    }

    // The returned layout carries one reference that the caller must release, either through
    // ShapedText or with g_object_unref.
    PangoLayout* make_layout(std::string_view text, const TextStyle& style, std::optional<double> max_width,
                             TextWrap wrap) const {
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family_static(desc, family_name(style.family));
        pango_font_description_set_weight(
            desc, style.weight == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(desc, style.size * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        // Without a width Pango lays out at natural width, so wrap has no effect.
        if (max_width) {
            pango_layout_set_width(layout,
                                   static_cast<int>(std::floor(std::max(0.0, *max_width) * PANGO_SCALE)));
            if (wrap == TextWrap::ElideEnd) {
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                // Single-paragraph mode keeps newlines from starting new lines, so the elided
                // result stays one line.
                pango_layout_set_single_paragraph_mode(layout, TRUE);
            } else {
                // Wraps at word boundaries and falls back to breaking between characters when a
                // word is too long.
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            }
        }
        return layout;
    }

    std::shared_ptr<const ShapedText> shape(std::string_view text, const TextStyle& style,
                                            std::optional<double> max_width, TextWrap wrap) {
        // A missing width is stored as -1.0 so it fits in the double field of the key.
        CacheKey key{std::string(text),        style.size, style.family, style.weight,
                     max_width.value_or(-1.0), wrap};
        if (auto it = index.find(key); it != index.end()) {
            ++stats.hits;
            // splice moves the node to the front without invalidating the iterator stored in
            // index.
            lru.splice(lru.begin(), lru, it->second);
            return it->second->second;
        }
        ++stats.misses;
        auto shaped = std::make_shared<const ShapedText>(make_layout(text, style, max_width, wrap));
        bytes += estimated_bytes(key.text);
        lru.emplace_front(key, shaped);
        index.emplace(std::move(key), lru.begin());
        // The newest entry stays even when it alone is over the budget: it is about to be drawn.
        while (lru.size() > capacity || (bytes > byte_capacity && lru.size() > 1)) {
            // Evicts from the back, the least recently used: with capacity 2 and entries A and B
            // cached, shaping C removes A.
            bytes -= estimated_bytes(lru.back().first.text);
            // The key is erased from index before pop_back destroys the node that owns it.
            index.erase(lru.back().first);
            lru.pop_back();
        }
        return shaped;
    }

    // Builds a throwaway layout outside the cache so the many candidates of a binary search do not
    // evict useful entries.
    double width_uncached(std::string_view text, const TextStyle& style) const {
        PangoLayout* layout = make_layout(text, style, std::nullopt, TextWrap::ElideEnd);
        const double w = layout_size(layout).width;
        g_object_unref(layout);
        return w;
    }
};

TextRenderer::TextRenderer(std::size_t cache_capacity, std::size_t cache_bytes)
    : impl_(std::make_unique<Impl>(cache_capacity, cache_bytes)) {}

TextRenderer::~TextRenderer() = default;

std::shared_ptr<const ShapedText> TextRenderer::shape(std::string_view text, const TextStyle& style,
                                                      std::optional<double> max_width, TextWrap wrap) const {
    return impl_->shape(text, style, max_width, wrap);
}

Size TextRenderer::measure(std::string_view text, double size) const {
    return measure(text, TextStyle::sans(size));
}

Size TextRenderer::measure(std::string_view text, const TextStyle& style, std::optional<double> max_width,
                           TextWrap wrap) const {
    return shape(text, style, max_width, wrap)->size();
}

Size TextRenderer::draw_text(Scene& scene, std::string_view text, Point position, double size, Color color,
                             std::optional<double> max_width, Transform transform) const {
    return draw_text(scene, text, position, TextStyle::sans(size), color, max_width, TextWrap::ElideEnd,
                     transform);
}

Size TextRenderer::draw_text(Scene& scene, std::string_view text, Point position, const TextStyle& style,
                             Color color, std::optional<double> max_width, TextWrap wrap,
                             Transform transform) const {
    auto shaped = shape(text, style, max_width, wrap);
    const Size size = shaped->size();
    // The command holds the shared layout, so it stays usable even if the cache later evicts it.
    scene.text(cmd::Text{transform.apply(position), std::string(text), style, color, max_width, wrap, size,
                         std::move(shaped)});
    return size;
}

std::string TextRenderer::elide_to_width(std::string_view text, double size, double max_width) const {
    return elide_to_width(text, TextStyle::sans(size), max_width);
}

std::string TextRenderer::elide_to_width(std::string_view text, const TextStyle& style,
                                         double max_width) const {
    // Text that already fits is returned unchanged and is not stored in the elided cache.
    if (measure(text, style).width <= max_width) return std::string(text);
    CacheKey key{std::string(text), style.size, style.family, style.weight, max_width, TextWrap::ElideEnd};
    if (auto it = impl_->elided.find(key); it != impl_->elided.end()) {
        ++impl_->stats.hits;
        return it->second;
    }
    ++impl_->stats.misses;
    // Candidate cut points are grapheme boundaries; find the longest prefix that fits together with "…".
    auto whole = shape(text, style);
    // cuts lists the byte offset of every cursor position from 0 to the end, such as {0, 1, 2, 3}
    // for "abc".
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t next = whole->move_cursor(i, true);
        // Stops if move_cursor makes no progress, which happens at the end of the text.
        if (next <= i) break;
        cuts.push_back(next);
        i = next;
    }
    auto candidate = [&](std::size_t cut) {
        std::string_view prefix = text.substr(0, cut);
        while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t')) prefix.remove_suffix(1);
        return std::string(prefix) + std::string(kEllipsis);
    };
    std::size_t lo = 0;                // cuts[lo] fits (the bare ellipsis is the fallback)
    std::size_t hi = cuts.size() - 1;  // the whole text does not fit
    // The search keeps cuts[lo] fitting and cuts[hi] too wide; for "abcdef" with cuts 0 to 6, the
    // first probe is cut 3, measuring "abc…".
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (impl_->width_uncached(candidate(cuts[mid]), style) <= max_width) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    std::string result = candidate(cuts[lo]);
    const std::size_t entry_bytes = key.text.size() + result.size();
    // When the map already holds capacity entries or would pass a quarter of the byte budget, it
    // is cleared entirely rather than trimmed.
    if (impl_->elided.size() >= impl_->capacity ||
        impl_->elided_bytes + entry_bytes > impl_->byte_capacity / 4) {
        impl_->elided.clear();
        impl_->elided_bytes = 0;
    }
    impl_->elided_bytes += entry_bytes;
    impl_->elided.emplace(std::move(key), result);
    return result;
}

TextCacheStats TextRenderer::cache_stats() const {
    // Hits and misses cover both caches, while entries and bytes describe only the layout LRU.
    TextCacheStats s = impl_->stats;
    s.entries = impl_->lru.size();
    s.bytes = impl_->bytes;
    return s;
}

void TextRenderer::clear_cache() {
    impl_->lru.clear();
    impl_->index.clear();
    impl_->bytes = 0;
    impl_->elided.clear();
    impl_->elided_bytes = 0;
    // Statistics are reset along with the caches.
    impl_->stats = {};
}

}  // namespace vesk_ui

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, Pango's font maps, GLib's type system and the X11/SDL client libraries keep process-lifetime
// caches that they never free; they are not leaks of ours. Defined here because every text user links this
// unit.
extern "C" const char* __lsan_default_suppressions() {
    // Each line is one LeakSanitizer suppression pattern matching leaks reported from the named
    // library.
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libcairo.so\n"
           "leak:libX11.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libdbus-1.so\n";
}
#endif
