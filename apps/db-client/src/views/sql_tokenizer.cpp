#include "views/sql_tokenizer.h"

#include <string>
#include <vector>

#include "db/sql_lexer.h"

namespace db_client {

namespace {

using vesk_ui::widget::code_editor::CodeToken;
using vesk_ui::widget::code_editor::TokenKind;

TokenKind kind_of(const SqlToken& token, std::string_view block) {
    switch (token.kind) {
        case SqlTokenKind::Word: {
            // A name after a dot (t.select) is a column, never a keyword.
            const bool qualified = token.begin > 0 && block[token.begin - 1] == '.';
            const std::string_view word = block.substr(token.begin, token.end - token.begin);
            return !qualified && is_sql_keyword(word) ? TokenKind::Keyword : TokenKind::Plain;
        }
        case SqlTokenKind::Number:
            return TokenKind::Number;
        case SqlTokenKind::String:
            return TokenKind::String;
        case SqlTokenKind::QuotedName:
            return TokenKind::QuotedIdentifier;
        case SqlTokenKind::Comment:
        case SqlTokenKind::CodeComment:
            return TokenKind::Comment;
        case SqlTokenKind::Space:
        case SqlTokenKind::Punctuation:
            break;
    }
    return TokenKind::Plain;
}

class EngineSqlTokenizer final : public vesk_ui::widget::code_editor::Tokenizer {
  public:
    explicit EngineSqlTokenizer(Engine engine) : engine_(engine) { states_.emplace_back(); }

    std::uint32_t tokenize(std::string_view block, std::uint32_t state, bool ends_line,
                           std::vector<CodeToken>& out) const override {
        SqlLexState lex = state < states_.size() ? states_[state] : SqlLexState{};
        for (const SqlToken& token : lex_piece(block, engine_, lex)) {
            const TokenKind kind = kind_of(token, block);
            if (kind != TokenKind::Plain) out.push_back({token.begin, token.end, kind});
        }
        // A line comment ends with its line; strings, names and block comments go on.
        if (ends_line && lex.open == SqlLexState::Open::LineComment) lex.open = SqlLexState::Open::Nothing;
        return number_of(std::move(lex));
    }

  private:
    // The editor carries a number from block to block; the states behind the numbers are few (what is open
    // and, for dollar quotes, the tag), so they are kept for the editor's lifetime.
    std::uint32_t number_of(SqlLexState lex) const {
        for (std::size_t i = 0; i < states_.size(); ++i) {
            if (states_[i] == lex) return static_cast<std::uint32_t>(i);
        }
        states_.push_back(std::move(lex));
        return static_cast<std::uint32_t>(states_.size() - 1);
    }

    Engine engine_;
    mutable std::vector<SqlLexState> states_;
};

}  // namespace

std::shared_ptr<const vesk_ui::widget::code_editor::Tokenizer> sql_tokenizer(Engine engine) {
    static const auto sqlite = std::make_shared<const EngineSqlTokenizer>(Engine::Sqlite);
    static const auto postgres = std::make_shared<const EngineSqlTokenizer>(Engine::Postgres);
    static const auto mysql = std::make_shared<const EngineSqlTokenizer>(Engine::Mysql);
    switch (engine) {
        case Engine::Postgres:
            return postgres;
        case Engine::Mysql:
            return mysql;
        case Engine::Sqlite:
            break;
    }
    return sqlite;
}

}  // namespace db_client
