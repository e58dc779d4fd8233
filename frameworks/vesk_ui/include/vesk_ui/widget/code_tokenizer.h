// What the code editor colours comes from a tokenizer its owner supplies: the framework knows no language
// of its own, so an application hands it the very lexer its engine reads the text with. The editor cuts its
// text into blocks (lines, and pieces of long lines) and tokenizes only the blocks it shows, carrying a small
// state from one block to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk_ui::widget::code_editor {

/// What a token is to the highlighter. The numbers are the editor's highlight styles (0 is plain text).
enum class TokenKind : std::uint8_t { Plain = 0, Keyword, String, QuotedIdentifier, Number, Comment };

/// A token: bytes [begin, end) of the tokenized block.
struct CodeToken {
    std::size_t begin = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Plain;
    friend bool operator==(const CodeToken&, const CodeToken&) = default;
};

/// Splits code into tokens block by block. The editor calls it on the UI thread only.
class Tokenizer {
  public:
    virtual ~Tokenizer() = default;
    /// Appends the tokens of `block` (offsets relative to it) to `out`, starting in `state` (0 at the text's
    /// start, else what the previous block returned), and returns the state at the block's end. `ends_line`
    /// tells whether a line break follows the block (a long line is cut into several blocks).
    virtual std::uint32_t tokenize(std::string_view block, std::uint32_t state, bool ends_line,
                                   std::vector<CodeToken>& out) const = 0;
};

}  // namespace vesk_ui::widget::code_editor
