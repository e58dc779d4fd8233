// The geometry of an edited text: the text is cut into blocks (one per line, long lines in several pieces),
// each shaped by Pango on its own and only when needed, so an edit reshapes one block and a long text costs
// only what is on screen. Every caret position, hit test and cursor move comes from Pango, so combining
// marks, emoji and CJK text move as whole graphemes. Offsets are bytes of the UTF-8 source text; geometry is
// in content coordinates (0, 0 is the top-left corner of the text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_ui/edit/text_diff.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/text.h"
#include "vesk_ui/text_style.h"

namespace vesk_ui::edit {

/// A styled byte range of one block (relative to the block's start); `style` 0 means plain text.
struct StyledSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint8_t style = 0;
};

/// Highlights one block of text: appends its spans to `out` and returns the state the next block starts in.
/// `state` is the previous block's result (0 for the first); `ends_line` tells whether a line break follows.
using Highlighter = std::function<std::uint32_t(std::string_view block, std::uint32_t state, bool ends_line,
                                                std::vector<StyledSpan>& out)>;

/// One visual line of a block: bytes [start, end) of the block's display text, and its vertical metrics
/// relative to the block's top.
struct VisualLine {
    std::size_t start = 0;
    std::size_t end = 0;
    double top = 0;
    double height = 0;
    double baseline = 0;
};

/// What a view needs to draw one on-screen block.
struct BlockView {
    /// Top of the block in content coordinates.
    double top = 0;
    /// The text as drawn: the source bytes, or bullets in masked mode.
    std::string_view display;
    std::shared_ptr<const ShapedText> shaped;
    const std::vector<VisualLine>* lines = nullptr;
    /// Highlight spans over `display` (empty without a highlighter).
    const std::vector<StyledSpan>* spans = nullptr;
};

/// How the text is set.
struct LayoutOptions {
    TextStyle style = TextStyle::mono(13);
    /// Soft wrap width; no wrapping when absent.
    std::optional<double> wrap_width;
    /// Draw every character as a bullet (password fields).
    bool masked = false;
};

/// Blocks of a text with their shaped layouts. Call `reset` or `apply_change` after every change of the text,
/// passing the new text; queries take the current text again so nothing is stored twice.
class TextLayout {
  public:
    /// Longest block in bytes; longer lines are cut into several blocks (at spaces when possible).
    static constexpr std::size_t kMaxBlockBytes = 2048;

    TextLayout();
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    /// The renderer that shapes; required before any geometry query.
    void set_renderer(const TextRenderer* renderer);
    const TextRenderer* renderer() const { return renderer_; }
    /// Changes style, wrap width or masking; reshapes lazily when they differ.
    void set_options(const LayoutOptions& options);
    const LayoutOptions& options() const { return options_; }
    /// Installs the highlighter (or removes it with an empty function).
    void set_highlighter(Highlighter highlighter);

    /// Rebuilds every block for `text`.
    void reset(std::string_view text);
    /// Updates the blocks touched by `change`; `text` is the text after it.
    void apply_change(std::string_view text, const TextChange& change);

    /// Height of the whole text (estimated for long texts' unshaped blocks, exact once shaped).
    double content_height(std::string_view text);
    /// Width of the widest shaped block (single-line inputs scroll horizontally by it).
    double content_width(std::string_view text);
    /// Height of one line of the font.
    double line_height();

    /// The caret's rectangle (zero width) before `offset`.
    Rect caret_rect(std::string_view text, std::size_t offset);
    /// The caret offset nearest to `point`.
    std::size_t hit_test(std::string_view text, Point point);
    /// The next or previous grapheme boundary; crosses line breaks.
    std::size_t move_grapheme(std::string_view text, std::size_t offset, bool forward);
    /// The next word end (forward) or previous word start (backward), by Unicode word boundaries.
    std::size_t move_word(std::string_view text, std::size_t offset, bool forward);
    /// The offset `lines` visual lines down (negative: up) nearest to `goal_x`; the text's start or end when
    /// there is no such line.
    std::size_t move_vertically(std::string_view text, std::size_t offset, int lines, double goal_x);
    /// Start and end of the visual line holding `offset` (the end stays before a soft wrap's space).
    std::pair<std::size_t, std::size_t> visual_line_bounds(std::string_view text, std::size_t offset);
    /// The word around `offset` (or the single grapheme there when it is not in a word).
    std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t offset);
    /// The logical line around `offset`, its line break included when there is one.
    std::pair<std::size_t, std::size_t> line_at(std::string_view text, std::size_t offset);

    /// Rectangles covering the selection [start, end) on the lines between content y0 and y1.
    std::vector<Rect> selection_rects(std::string_view text, std::size_t start, std::size_t end, double y0,
                                      double y1);
    /// The blocks that intersect content y in [y0, y1), shaped and highlighted.
    std::vector<BlockView> visible_blocks(std::string_view text, double y0, double y1);

    /// Number of blocks (lines and pieces of long lines).
    std::size_t block_count() const;
    /// Number of blocks currently shaped (for tests and benchmarks of laziness).
    std::size_t shaped_block_count() const;

  private:
    struct Block;
    struct Impl;
    const TextRenderer* renderer_ = nullptr;
    LayoutOptions options_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_ui::edit
