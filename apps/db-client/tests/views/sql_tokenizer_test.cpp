// The SQL editor's colours come from the engine's own lexer: what each engine reads as a string, a quoted
// name or a comment is drawn as one, also when it runs over several lines.
#include "views/sql_tokenizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget/code_editor.h"

namespace db_client {
namespace {

using vesk_ui::widget::code_editor::Language;

class SqlTokenizerTest : public ::testing::Test {
  protected:
    vesk_ui::TextRenderer text;
    vesk_ui::Theme theme = vesk_ui::Theme::light();

    // The colour of the first drawn run whose text starts with `prefix`, the editor showing `sql` as `engine`
    // reads it.
    std::optional<vesk_ui::Color> colour_of(Engine engine, const std::string& sql, std::string_view prefix) {
        vesk_ui::CodeEditor editor = vesk_ui::CodeEditor::local()
                                         .with_language(Language::Sql, 13.5)
                                         .with_tokenizer(sql_tokenizer(engine));
        editor.input().set_renderer(&text);
        editor.set_rect({0, 0, 900, 400});
        editor.input().set_text(sql);
        vesk_ui::Scene scene;
        vesk_ui::DrawContext dc{scene, {0, 0, 900, 400}, text, theme};
        editor.draw_embedded(dc);
        for (const vesk_ui::cmd::Text* run : scene.texts()) {
            if (std::string_view(run->text).starts_with(prefix)) return run->color;
        }
        return std::nullopt;
    }
};

TEST_F(SqlTokenizerTest, ColoursWhatTheEngineReadsAsStringsNamesAndComments) {
    const vesk_ui::Colors& c = theme.colors;
    const struct {
        Engine engine;
        std::string sql;
        std::string_view run;
        vesk_ui::Color colour;
    } cases[] = {
        // PostgreSQL's tagged dollar quotes hold text that looks like code, over several lines.
        {Engine::Postgres, "SELECT $tag$ it's $$ -- not a comment $tag$ FROM t",
         "$tag$ it's $$ -- not a comment $tag$", c.accent_2},
        {Engine::Postgres, "SELECT $tag$ it's $$ -- not a comment $tag$ FROM t", "FROM", c.primary},
        {Engine::Postgres, "DO $body$\nBEGIN\n  RAISE 'x';\nEND $body$;\nSELECT 1", "BEGIN", c.accent_2},
        {Engine::Postgres, "DO $body$\nBEGIN\n  RAISE 'x';\nEND $body$;\nSELECT 1", "END $body$", c.accent_2},
        {Engine::Postgres, "DO $body$\nBEGIN\n  RAISE 'x';\nEND $body$;\nSELECT 1", "SELECT", c.primary},
        {Engine::Postgres, "/* a /* b */\nstill */ SELECT", "still */", c.text_muted},
        {Engine::Postgres, "SELECT \"Order\", t.select, 42 -- c", "\"Order\"", c.accent},
        {Engine::Postgres, "SELECT \"Order\", t.select, 42 -- c", "42", c.accent_3},
        {Engine::Postgres, "SELECT \"Order\", t.select, 42 -- c", "-- c", c.text_muted},
        {Engine::Postgres, "SELECT \"Order\", t.select, 42 -- c", "SELECT", c.primary},
        // Elsewhere a dollar sign starts no string.
        {Engine::Sqlite, "SELECT $tag$ FROM t", "SELECT", c.primary},
        {Engine::Sqlite, "SELECT [a b] FROM t", "[a b]", c.accent},
        {Engine::Mysql, "SELECT \"text\" # comment\nFROM t", "\"text\"", c.accent_2},
        {Engine::Mysql, "SELECT \"text\" # comment\nFROM t", "# comment", c.text_muted},
        {Engine::Mysql, "SELECT \"text\" # comment\nFROM t", "FROM", c.primary},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(colour_of(k.engine, k.sql, k.run), k.colour) << k.sql << " / " << k.run;
    }
    // A dollar-quoted string that is never closed runs to the text's end.
    EXPECT_EQ(colour_of(Engine::Postgres, "SELECT $x$ open\nFROM t", "FROM t"), c.accent_2);
    EXPECT_EQ(sql_tokenizer(Engine::Postgres), sql_tokenizer(Engine::Postgres)) << "one shared tokenizer";
}

}  // namespace
}  // namespace db_client
