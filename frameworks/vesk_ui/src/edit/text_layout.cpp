// Index:
//   1. Blocks: cutting the text, shaping, Pango line metrics and word boundaries
//   2. Incremental updates and highlighting
//   3. Geometry queries (caret, hit test, moves)
//   4. Drawing support (selection rectangles, visible blocks)
#include "vesk_ui/edit/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "vesk_base/utf8.h"

namespace vesk_ui::edit {

namespace {

constexpr std::string_view kBullet = "\u2022";

// Where to cut a line longer than a block: after a space near the limit, else between two ASCII characters
// (always a grapheme boundary, bar CR LF), else at a code point boundary.
std::size_t chunk_cut(std::string_view text, std::size_t from, std::size_t limit) {
    const std::size_t lowest = from + limit / 2;
    for (std::size_t i = limit; i > lowest; --i) {
        if (text[i - 1] == ' ' || text[i - 1] == '\t') return i;
    }
    for (std::size_t i = limit; i > lowest; --i) {
        const auto a = static_cast<unsigned char>(text[i - 1]);
        const auto b = static_cast<unsigned char>(text[i]);
        if (a < 0x80 && b < 0x80 && a != '\r') return i;
    }
    std::size_t i = limit;
    while (i > from + 1 && vesk::utf8::is_continuation(text[i])) --i;
    return i;
}

double pango_units(int v) {
    return static_cast<double>(v) / PANGO_SCALE;
}

std::vector<VisualLine> read_lines(const ShapedText& shaped) {
    std::vector<VisualLine> lines;
    PangoLayoutIter* iter = pango_layout_get_iter(shaped.layout());
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        VisualLine v;
        v.start = static_cast<std::size_t>(line->start_index);
        v.end = static_cast<std::size_t>(line->start_index + line->length);
        v.top = pango_units(logical.y);
        v.height = pango_units(logical.height);
        v.baseline = pango_units(pango_layout_iter_get_baseline(iter));
        lines.push_back(v);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

// Word boundaries from Pango's log attributes (Unicode word segmentation), in bytes of the display text.
std::size_t word_boundary(const ShapedText& shaped, std::size_t index, bool forward) {
    PangoLayout* layout = shaped.layout();
    const char* text = pango_layout_get_text(layout);
    const std::size_t len = std::strlen(text);
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
    long offset = g_utf8_pointer_to_offset(text, text + std::min(index, len));
    const long last = n - 1;
    if (forward) {
        while (offset < last) {
            ++offset;
            if (attrs[offset].is_word_end) break;
        }
    } else {
        while (offset > 0) {
            --offset;
            if (attrs[offset].is_word_start) break;
        }
    }
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(text, offset) - text);
}

// Unicode word segmentation splits at '_', but in code snake_case names are one word.
std::size_t code_word_boundary(const ShapedText& shaped, std::size_t index, bool forward) {
    const char* text = pango_layout_get_text(shaped.layout());
    const std::size_t len = std::strlen(text);
    std::size_t r = word_boundary(shaped, index, forward);
    if (forward) {
        while (r < len && text[r] == '_') r = word_boundary(shaped, r, true);
    } else {
        while (r > 0 && text[r - 1] == '_') r = word_boundary(shaped, r - 1, false);
    }
    return r;
}

std::pair<std::size_t, std::size_t> word_around(const ShapedText& shaped, std::size_t index) {
    PangoLayout* layout = shaped.layout();
    const char* text = pango_layout_get_text(layout);
    const std::size_t len = std::strlen(text);
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
    const long at = g_utf8_pointer_to_offset(text, text + std::min(index, len));
    auto to_byte = [&](long o) { return static_cast<std::size_t>(g_utf8_offset_to_pointer(text, o) - text); };
    // The word holding the character after the caret, else the one before it.
    long probe = at;
    const auto in_word = [&](long o) {
        // Character o is in a word when a word starts at or before it and has not ended at or before it.
        long s = o;
        while (s > 0 && !attrs[s].is_word_start) {
            if (attrs[s].is_word_end) return false;
            --s;
        }
        return attrs[s].is_word_start && o < n - 1;
    };
    if (!(probe < n - 1 && in_word(probe)) && probe > 0 && in_word(probe - 1)) --probe;
    if (probe < n - 1 && in_word(probe)) {
        long s = probe;
        while (s > 0 && !attrs[s].is_word_start) --s;
        long e = probe + 1;
        while (e < n - 1 && !attrs[e].is_word_end) ++e;
        std::size_t start = to_byte(s), end = to_byte(e);
        while (start > 0 && text[start - 1] == '_') start = code_word_boundary(shaped, start - 1, false);
        while (end < len && text[end] == '_') end = code_word_boundary(shaped, end, true);
        return {start, end};
    }
    const std::size_t b = to_byte(at);
    return {b, shaped.move_cursor(b, true)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// 1. Blocks
// ---------------------------------------------------------------------------------------------------------------

struct TextLayout::Block {
    std::size_t start = 0;
    std::size_t length = 0;
    /// A line break follows (false for the pieces of a long line but its last, and for the text's end).
    bool ends_line = true;
    /// The line break is CR LF: the CR after the block belongs to the break, not to the block, so it is
    /// neither drawn (as a second break) nor a place for the caret.
    bool crlf = false;

    std::shared_ptr<const ShapedText> shaped;
    std::vector<VisualLine> lines;
    std::string masked;     // the bullets drawn in masked mode
    double height = 0;      // exact once measured, estimated before
    double width = 0;       // valid once measured
    bool measured = false;  // `height` came from shaping (it stays valid when the shape is evicted)

    /// A piece of a long line whose end was moved back to where the line's own wrapping starts a visual line.
    bool aligned = false;
    /// A piece too far into a very long line to align from the line's start: its start is taken as a wrap
    /// point.
    bool anchor = false;

    bool lexed = false;
    std::uint32_t lex_in = 0;
    std::uint32_t lex_out = 0;
    std::vector<StyledSpan> spans;

    std::size_t end() const { return start + length; }
    /// Where the line break after the block starts (before a CR LF's CR).
    std::size_t break_start() const { return end() + (crlf ? 1 : 0); }
};

struct TextLayout::Impl {
    /// Shaped blocks kept at most; far-away ones are dropped first (their measured heights stay).
    static constexpr std::size_t kMaxShaped = 1500;

    const TextRenderer* renderer = nullptr;
    LayoutOptions options;
    std::vector<Block> blocks;
    std::vector<double> tops;  // tops[i] = sum of heights before block i; tops.size() == blocks.size() + 1
    bool tops_valid = false;
    std::size_t lex_valid_until = 0;
    Highlighter highlighter;
    double line_height = 0;
    double char_width = 0;
    std::size_t shaped_count = 0;

    std::string_view source(const Block& b, std::string_view text) const {
        return text.substr(b.start, b.length);
    }
    std::string_view display(const Block& b, std::string_view text) const {
        return options.masked ? std::string_view(b.masked) : source(b, text);
    }
    std::size_t to_display(const Block& b, std::string_view text, std::size_t rel) const {
        if (!options.masked) return rel;
        return code_point_count(source(b, text).substr(0, rel)) * kBullet.size();
    }
    std::size_t to_source(const Block& b, std::string_view text, std::size_t disp) const {
        if (!options.masked) return disp;
        return byte_offset_of_code_point(source(b, text), disp / kBullet.size());
    }

    void measure_font() {
        if (line_height > 0 || !renderer) return;
        auto probe = renderer->shape("0", options.style);
        line_height = probe->size().height;
        char_width = probe->size().width;
    }

    double estimate(const Block& b) {
        measure_font();
        const double lh = line_height > 0 ? line_height : options.style.size * 1.25;
        if (!options.wrap_width || *options.wrap_width <= 0) return lh;
        const double width = static_cast<double>(b.length) * char_width;
        return lh * std::max(1.0, std::ceil(width / *options.wrap_width));
    }

    const ShapedText& shape(std::size_t i, std::string_view text) {
        Block& b = blocks[i];
        if (!b.shaped) {
            assert(renderer && "TextLayout needs a renderer before geometry queries");
            if (options.masked) {
                b.masked.clear();
                const std::size_t n = code_point_count(source(b, text));
                b.masked.reserve(n * kBullet.size());
                for (std::size_t k = 0; k < n; ++k) b.masked += kBullet;
            }
            const auto wrap = options.wrap_width ? TextWrap::Word : TextWrap::ElideEnd;
            b.shaped = renderer->shape(display(b, text), options.style, options.wrap_width, wrap);
            b.lines = read_lines(*b.shaped);
            ++shaped_count;
            const double h = b.shaped->size().height;
            // Tops were summed with the height the block had (measured, estimated, or carried over from the
            // block an edit replaced); only a different one moves the blocks below.
            if (h != b.height) tops_valid = false;
            b.height = h;
            b.width = b.shaped->size().width;
            b.measured = true;
        }
        if (!b.aligned && starts_at_wrap_point(i)) return align(i, text);
        return *b.shaped;
    }

    // A long line is cut into pieces that are shaped one by one. A piece must start where wrapping the whole
    // line would start a visual line, or its first line would break where the line does not. So once a
    // piece starts at such a point, its last visual line (the one the cut may have shortened) moves to the
    // next piece, whose start then is a real wrap point too. `aligned` holds for a piece only while every
    // piece before it on its line is aligned as well.
    bool starts_at_wrap_point(std::size_t i) const {
        return i == 0 || blocks[i - 1].ends_line || blocks[i - 1].aligned || blocks[i].anchor;
    }

    /// How many pieces back aligning reaches: lines up to this many pieces wrap exactly as a whole; in a
    /// longer line a piece further away starts a visual line of its own, so a jump deep into a huge line
    /// shapes a few pieces rather than all before it.
    static constexpr std::size_t kAlignReach = 8;

    void unalign_rest_of_line(std::size_t from) {
        for (std::size_t k = from; k < blocks.size(); ++k) {
            blocks[k].aligned = false;
            if (blocks[k].ends_line) break;
        }
    }

    const ShapedText& align(std::size_t i, std::string_view text) {
        Block& b = blocks[i];
        b.aligned = true;
        if (b.ends_line || i + 1 >= blocks.size() || !options.wrap_width || options.masked ||
            b.lines.size() < 2) {
            return *b.shaped;
        }
        const std::size_t keep = b.lines.back().start;
        const std::size_t moved = b.length - keep;
        b.length = keep;
        b.shaped.reset();
        b.lines.clear();
        b.lexed = false;
        --shaped_count;
        Block& next = blocks[i + 1];
        next.start -= moved;
        next.length += moved;
        next.lexed = false;
        next.measured = false;
        next.anchor = false;
        if (next.shaped) {
            next.shaped.reset();
            next.lines.clear();
            --shaped_count;
        }
        unalign_rest_of_line(i + 1);
        lex_valid_until = std::min(lex_valid_until, i);
        tops_valid = false;
        return shape(i, text);
    }

    /// Shapes the pieces of block i's line from the last aligned one up to i, so that i starts at a real
    /// wrap point.
    void align_line_upto(std::size_t i, std::string_view text) {
        std::size_t j = i;
        while (!starts_at_wrap_point(j) && i - j < kAlignReach) --j;
        if (!starts_at_wrap_point(j)) blocks[j].anchor = true;
        for (; j <= i; ++j) shape(j, text);
    }

    /// The block holding `offset`, shaped with its line aligned up to it. Aligning moves cuts backwards, so
    /// the offset may end up in a later piece than the one first found.
    std::size_t aligned_block_of(std::size_t offset, std::string_view text) {
        std::size_t i = block_of(offset);
        align_line_upto(i, text);
        for (std::size_t again = block_of(offset); again != i; again = block_of(offset)) {
            i = again;
            shape(i, text);
        }
        return i;
    }

    void ensure_tops() {
        if (tops_valid) return;
        tops.resize(blocks.size() + 1);
        double y = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            tops[i] = y;
            if (!blocks[i].measured) blocks[i].height = estimate(blocks[i]);
            y += blocks[i].height;
        }
        tops[blocks.size()] = y;
        tops_valid = true;
    }

    /// The block that holds `offset`: the last one starting at or before it.
    std::size_t block_of(std::size_t offset) const {
        auto it = std::upper_bound(blocks.begin(), blocks.end(), offset,
                                   [](std::size_t p, const Block& b) { return p < b.start; });
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - blocks.begin()) - 1));
    }

    /// The block under content y (clamped to the first and last).
    std::size_t block_at_y(double y) {
        ensure_tops();
        auto it = std::upper_bound(tops.begin(), tops.end() - 1, y);
        const auto i = static_cast<std::ptrdiff_t>(it - tops.begin()) - 1;
        return static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(blocks.size()) - 1));
    }

    /// Shapes block i and returns its top, with tops brought up to date.
    double shaped_top(std::size_t i, std::string_view text) {
        shape(i, text);
        ensure_tops();
        return tops[i];
    }

    /// The visual line of block i that holds display offset `disp` (a wrap point belongs to the next line).
    static std::size_t line_of(const Block& b, std::size_t disp) {
        std::size_t k = 0;
        while (k + 1 < b.lines.size() && b.lines[k + 1].start <= disp) ++k;
        return k;
    }

    void ensure_lexed(std::size_t upto, std::string_view text) {
        if (!highlighter) return;
        upto = std::min(upto, blocks.size() - 1);
        for (std::size_t i = lex_valid_until; i <= upto; ++i) {
            Block& b = blocks[i];
            const std::uint32_t state = i == 0 ? 0 : blocks[i - 1].lex_out;
            if (b.lexed && b.lex_in == state) continue;
            b.spans.clear();
            b.lex_out = highlighter(source(b, text), state, b.ends_line, b.spans);
            b.lex_in = state;
            b.lexed = true;
        }
        lex_valid_until = std::max(lex_valid_until, upto + 1);
    }

    void evict_far_from(std::size_t first, std::size_t last) {
        if (shaped_count <= kMaxShaped) return;
        const std::size_t margin = 200;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i + margin >= first && i <= last + margin) continue;
            if (!blocks[i].shaped) continue;
            blocks[i].shaped.reset();
            blocks[i].lines.clear();
            --shaped_count;
        }
    }
};

TextLayout::TextLayout() : impl_(std::make_unique<Impl>()) {
    impl_->blocks.push_back(Block{});
}
TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

namespace {
template <typename B>
void drop_shapes(std::vector<B>& blocks) {
    for (B& b : blocks) {
        b.shaped.reset();
        b.lines.clear();
        b.measured = false;
        // Wrap points depend on the width and the font, so every piece of a long line is cut again.
        b.aligned = false;
    }
}
}  // namespace

void TextLayout::set_renderer(const TextRenderer* renderer) {
    if (renderer == renderer_) return;
    renderer_ = renderer;
    impl_->renderer = renderer;
    drop_shapes(impl_->blocks);
    impl_->shaped_count = 0;
    impl_->line_height = 0;
    impl_->tops_valid = false;
}

void TextLayout::set_options(const LayoutOptions& options) {
    const bool same = options.style == options_.style && options.wrap_width == options_.wrap_width &&
                      options.masked == options_.masked;
    options_ = options;
    impl_->options = options;
    if (same) return;
    drop_shapes(impl_->blocks);
    impl_->shaped_count = 0;
    impl_->line_height = 0;
    impl_->tops_valid = false;
}

void TextLayout::set_highlighter(Highlighter highlighter) {
    impl_->highlighter = std::move(highlighter);
    for (Block& b : impl_->blocks) {
        b.lexed = false;
        b.spans.clear();
    }
    impl_->lex_valid_until = 0;
}

// A template so that it can fill vectors of the private block type.
namespace {
template <typename B>
void split_into(std::string_view text, std::size_t from, std::size_t to, bool last_ends_line,
                std::vector<B>& out) {
    std::size_t pos = from;
    while (true) {
        const std::size_t nl = text.find('\n', pos);
        const bool break_inside = nl != std::string_view::npos && nl < to;
        const std::size_t line_end = break_inside ? nl : to;
        while (line_end - pos > TextLayout::kMaxBlockBytes) {
            const std::size_t cut = chunk_cut(text, pos, pos + TextLayout::kMaxBlockBytes);
            B piece;
            piece.start = pos;
            piece.length = cut - pos;
            piece.ends_line = false;
            out.push_back(std::move(piece));
            pos = cut;
        }
        B block;
        block.start = pos;
        block.length = line_end - pos;
        block.ends_line = break_inside || last_ends_line;
        // Text from elsewhere (a document written on another system) may break lines with CR LF.
        block.crlf =
            line_end > pos && line_end < text.size() && text[line_end] == '\n' && text[line_end - 1] == '\r';
        if (block.crlf) --block.length;
        out.push_back(std::move(block));
        if (!break_inside) break;
        pos = nl + 1;
    }
}
}  // namespace

void TextLayout::reset(std::string_view text) {
    impl_->blocks.clear();
    impl_->shaped_count = 0;
    split_into(text, 0, text.size(), true, impl_->blocks);
    impl_->tops_valid = false;
    impl_->lex_valid_until = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// 2. Incremental updates and highlighting
// ---------------------------------------------------------------------------------------------------------------

void TextLayout::apply_change(std::string_view text, const TextChange& change) {
    if (change.empty()) return;
    auto& blocks = impl_->blocks;
    // The last block starting at or before a position holds it (a block's end position included).
    auto holder = [&](std::size_t pos) {
        auto it = std::upper_bound(blocks.begin(), blocks.end(), pos,
                                   [](std::size_t p, const Block& b) { return p < b.start; });
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - blocks.begin()) - 1));
    };
    const std::size_t first = holder(change.start);
    const std::size_t last = std::max(first, holder(change.old_end));
    const std::size_t from = blocks[first].start;
    const std::size_t old_to = blocks[last].break_start();
    const bool last_ends_line = blocks[last].ends_line;
    const std::ptrdiff_t delta = change.delta();
    const auto new_to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_to) + delta);

    std::vector<Block> fresh;
    split_into(text, from, new_to, last_ends_line, fresh);
    for (std::size_t i = first; i <= last; ++i) {
        if (blocks[i].shaped) --impl_->shaped_count;
    }
    const std::size_t count = fresh.size();
    if (count == last - first + 1) {
        // An edit inside one block (typing in a line) gives one block again: it takes the old one's place and
        // height until it is shaped, so neither the blocks after it nor the tops above them move.
        const bool one = count == 1 && blocks[first].height > 0;
        if (one) fresh[0].height = blocks[first].height;
        std::move(fresh.begin(), fresh.end(), blocks.begin() + static_cast<std::ptrdiff_t>(first));
        if (!one) impl_->tops_valid = false;
    } else {
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                     blocks.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                      std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        impl_->tops_valid = false;
    }
    if (delta != 0) {
        for (std::size_t i = first + count; i < blocks.size(); ++i) {
            blocks[i].start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(blocks[i].start) + delta);
        }
    }
    // The edit changes where the rest of its line wraps, so the later pieces' cuts are no longer wrap points.
    if (count > 0 && !blocks[first + count - 1].ends_line) {
        impl_->unalign_rest_of_line(first + count);
        impl_->tops_valid = false;
    }
    impl_->lex_valid_until = std::min(impl_->lex_valid_until, first);
}

std::size_t TextLayout::block_count() const {
    return impl_->blocks.size();
}

std::size_t TextLayout::shaped_block_count() const {
    return impl_->shaped_count;
}

double TextLayout::line_height() {
    impl_->measure_font();
    return impl_->line_height > 0 ? impl_->line_height : options_.style.size * 1.25;
}

// ---------------------------------------------------------------------------------------------------------------
// 3. Geometry queries
// ---------------------------------------------------------------------------------------------------------------

double TextLayout::content_height(std::string_view text) {
    // Short texts are shaped whole so the height an editor sizes itself by is exact from the first frame.
    if (impl_->blocks.size() <= 256) {
        for (std::size_t i = 0; i < impl_->blocks.size(); ++i) impl_->shape(i, text);
    }
    impl_->ensure_tops();
    return impl_->tops.back();
}

double TextLayout::content_width(std::string_view text) {
    Impl& m = *impl_;
    // Like heights, widths of blocks never shaped are estimated rather than shaping a whole long text.
    if (m.blocks.size() <= 256) {
        for (std::size_t i = 0; i < m.blocks.size(); ++i) m.shape(i, text);
    }
    m.measure_font();
    double width = 0;
    for (const Block& b : m.blocks) {
        width = std::max(width, b.measured ? b.width : static_cast<double>(b.length) * m.char_width);
    }
    return width;
}

Rect TextLayout::caret_rect(std::string_view text, std::size_t offset) {
    Impl& m = *impl_;
    const std::size_t i = m.aligned_block_of(offset, text);
    const double top = m.shaped_top(i, text);
    const Block& b = m.blocks[i];
    const std::size_t rel = std::min(offset - b.start, b.length);
    return b.shaped->caret_rect(m.to_display(b, text, rel)).translate(0, top);
}

std::size_t TextLayout::hit_test(std::string_view text, Point point) {
    Impl& m = *impl_;
    // Shaping can change a block's height and so which block lies under the point: settle first.
    std::size_t i = m.block_at_y(point.y);
    for (int guard = 0; guard < 8; ++guard) {
        m.align_line_upto(i, text);
        m.shaped_top(i, text);
        const std::size_t again = m.block_at_y(point.y);
        if (again == i) break;
        i = again;
    }
    const double top = m.shaped_top(i, text);
    const Block& b = m.blocks[i];
    const std::size_t disp = b.shaped->hit_test({point.x, point.y - top});
    return b.start + std::min(m.to_source(b, text, disp), b.length);
}

std::size_t TextLayout::move_grapheme(std::string_view text, std::size_t offset, bool forward) {
    Impl& m = *impl_;
    const std::size_t i = m.aligned_block_of(offset, text);
    const Block& b = m.blocks[i];
    const std::size_t rel = std::min(offset - b.start, b.length);
    if (forward) {
        if (rel < b.length) {
            const ShapedText& shaped = m.shape(i, text);
            return b.start + m.to_source(b, text, shaped.move_cursor(m.to_display(b, text, rel), true));
        }
        if (i + 1 >= m.blocks.size()) return offset;
        const Block& next = m.blocks[i + 1];
        if (b.ends_line) return next.start;
        const ShapedText& shaped = m.shape(i + 1, text);
        return next.start + m.to_source(next, text, shaped.move_cursor(0, true));
    }
    if (rel > 0) {
        const ShapedText& shaped = m.shape(i, text);
        return b.start + m.to_source(b, text, shaped.move_cursor(m.to_display(b, text, rel), false));
    }
    if (i == 0) return 0;
    const Block& prev = m.blocks[i - 1];
    if (prev.ends_line) return prev.end();
    const ShapedText& shaped = m.shape(i - 1, text);
    return prev.start +
           m.to_source(prev, text, shaped.move_cursor(m.to_display(prev, text, prev.length), false));
}

std::size_t TextLayout::move_word(std::string_view text, std::size_t offset, bool forward) {
    Impl& m = *impl_;
    // A masked text hides its words: word moves go to the ends.
    if (options_.masked) return forward ? text.size() : 0;
    const std::size_t i = m.aligned_block_of(offset, text);
    const Block& b = m.blocks[i];
    const std::size_t rel = std::min(offset - b.start, b.length);
    if (forward ? rel >= b.length : rel == 0) return move_grapheme(text, offset, forward);
    const ShapedText& shaped = m.shape(i, text);
    return b.start + code_word_boundary(shaped, rel, forward);
}

std::size_t TextLayout::move_vertically(std::string_view text, std::size_t offset, int lines, double goal_x) {
    Impl& m = *impl_;
    std::size_t i = m.aligned_block_of(offset, text);
    std::size_t k = Impl::line_of(m.blocks[i], m.to_display(m.blocks[i], text, offset - m.blocks[i].start));
    for (int step = 0; step < std::abs(lines); ++step) {
        if (lines > 0) {
            if (k + 1 < m.blocks[i].lines.size()) {
                ++k;
            } else if (i + 1 < m.blocks.size()) {
                ++i;
                m.shape(i, text);
                k = 0;
            } else {
                return text.size();
            }
        } else {
            if (k > 0) {
                --k;
            } else if (i > 0) {
                --i;
                m.shape(i, text);
                k = m.blocks[i].lines.size() - 1;
            } else {
                return 0;
            }
        }
    }
    const Block& b = m.blocks[i];
    const VisualLine& line = b.lines[k];
    const std::size_t disp = b.shaped->hit_test({goal_x, line.top + line.height / 2});
    return b.start + std::min(m.to_source(b, text, disp), b.length);
}

std::pair<std::size_t, std::size_t> TextLayout::visual_line_bounds(std::string_view text,
                                                                   std::size_t offset) {
    Impl& m = *impl_;
    const std::size_t i = m.aligned_block_of(offset, text);
    const ShapedText& shaped = m.shape(i, text);
    const Block& b = m.blocks[i];
    const std::size_t k = Impl::line_of(b, m.to_display(b, text, offset - b.start));
    const VisualLine& line = b.lines[k];
    std::size_t end = line.end;
    // Before a soft wrap the line's end is the next line's start; stop one grapheme short so the caret stays
    // on this line.
    if (k + 1 < b.lines.size()) end = shaped.move_cursor(line.end, false);
    return {b.start + m.to_source(b, text, line.start),
            b.start + std::min(m.to_source(b, text, end), b.length)};
}

std::pair<std::size_t, std::size_t> TextLayout::word_at(std::string_view text, std::size_t offset) {
    Impl& m = *impl_;
    const std::size_t i = m.aligned_block_of(offset, text);
    const ShapedText& shaped = m.shape(i, text);
    const Block& b = m.blocks[i];
    if (options_.masked) return {b.start, b.end()};
    const auto [s, e] = word_around(shaped, offset - b.start);
    return {b.start + s, b.start + std::min(e, b.length)};
}

std::pair<std::size_t, std::size_t> TextLayout::line_at(std::string_view text, std::size_t offset) {
    (void)text;
    const auto& blocks = impl_->blocks;
    std::size_t first = impl_->block_of(offset);
    std::size_t last = first;
    while (first > 0 && !blocks[first - 1].ends_line) --first;
    while (last + 1 < blocks.size() && !blocks[last].ends_line) ++last;
    const bool has_break = last + 1 < blocks.size();
    return {blocks[first].start, blocks[last].break_start() + (has_break ? 1 : 0)};
}

// ---------------------------------------------------------------------------------------------------------------
// 4. Drawing support
// ---------------------------------------------------------------------------------------------------------------

std::vector<Rect> TextLayout::selection_rects(std::string_view text, std::size_t start, std::size_t end,
                                              double y0, double y1) {
    std::vector<Rect> rects;
    if (start >= end) return rects;
    Impl& m = *impl_;
    const double newline_width = std::max(m.char_width, options_.style.size * 0.5);
    m.ensure_tops();
    for (std::size_t i = m.block_at_y(y0); i < m.blocks.size() && m.tops[i] < y1; ++i) {
        const Block& b = m.blocks[i];
        if (b.end() < start) continue;
        if (b.start > end) break;
        const double top = m.shaped_top(i, text);
        for (std::size_t k = 0; k < b.lines.size(); ++k) {
            const VisualLine& line = b.lines[k];
            const std::size_t ls = b.start + m.to_source(b, text, line.start);
            const std::size_t le = b.start + m.to_source(b, text, line.end);
            const bool crosses_end = end > le && start <= le;
            if (!(std::max(start, ls) < std::min(end, le)) && !crosses_end) continue;
            const double x0 = b.shaped->caret_rect(m.to_display(b, text, std::max(start, ls) - b.start)).x0;
            double x1 = b.shaped->caret_rect(m.to_display(b, text, std::min(end, le) - b.start)).x0;
            // A selected line break shows as a little extra width after the line.
            if (crosses_end && k + 1 == b.lines.size() && b.ends_line) x1 += newline_width;
            rects.push_back({x0, top + line.top, std::max(x1, x0), top + line.top + line.height});
        }
    }
    return rects;
}

std::vector<BlockView> TextLayout::visible_blocks(std::string_view text, double y0, double y1) {
    Impl& m = *impl_;
    std::vector<BlockView> views;
    m.align_line_upto(m.block_at_y(y0), text);
    m.ensure_tops();
    const std::size_t first = m.block_at_y(y0);
    double top = m.tops[first];
    std::size_t i = first;
    for (; i < m.blocks.size() && top < y1; ++i) {
        m.shape(i, text);
        top += m.blocks[i].height;
    }
    const std::size_t last = i == first ? first : i - 1;
    m.ensure_lexed(last, text);
    m.ensure_tops();
    for (std::size_t k = first; k <= last && k < m.blocks.size(); ++k) {
        const Block& b = m.blocks[k];
        if (m.tops[k] >= y1 && k != first) break;
        views.push_back(
            BlockView{m.tops[k], m.display(b, text), b.shaped, &b.lines, m.highlighter ? &b.spans : nullptr});
    }
    m.evict_far_from(first, last);
    return views;
}

}  // namespace vesk_ui::edit
