/*
 * Checks find_completion_context on SQL texts with a marked caret, across the three engines. Each
 * case strips the caret mark to get its offset, asks for the context there, and compares
 * describe's one-line rendering of that context with the expected string. For every context that
 * expects something, the test also checks that the replacement span encloses the caret. The cases
 * cover FROM lists, joins, aliases whose FROM comes after the caret, subqueries, CTEs, strings and
 * comments, engine-specific quoting, several statements in one text, and writing statements.
 */
#include "db/sql_completion_context.h"

#include <gtest/gtest.h>

#include <string>

namespace db_client {
namespace {

// Marks the caret in a case's text.
constexpr std::string_view kCaret = "‸";

// The context in one line: what is expected, the word typed, and the relations meant
// ("columns 'co' of tracks t" ...).
std::string describe(const CompletionContext& context) {
    std::string out;
    // Nothing returns at once, so a "nothing" case asserts only that, and never its prefix or
    // sources.
    switch (context.expect) {
        case CompletionExpect::Nothing:
            return "nothing";
        case CompletionExpect::Keywords:
            out = "keywords";
            break;
        case CompletionExpect::Relation:
            out = "relation";
            break;
        case CompletionExpect::ColumnOf:
            out = "column of";
            break;
        case CompletionExpect::Columns:
            out = "columns";
            break;
    }
    // Each part is appended only when set, so "relation" and "relation 'tr' in public" differ only
    // by what the context holds.
    if (!context.prefix.empty()) out += " '" + context.prefix + "'";
    if (context.quoted) out += " quoted";
    if (!context.schema.empty()) out += " in " + context.schema;
    for (const CompletionSource& source : context.sources) {
        out += " |";
        // A qualified source renders as " main.tracks" and an unqualified one as " tracks"; the
        // next line supplies the space that this line puts before the schema.
        if (!source.schema.empty()) out += " " + source.schema + ".";
        out += source.schema.empty() ? " " : "";
        // A source with an empty name is a derived table, shown as "(query)" followed by its
        // alias.
        out += source.name.empty() ? "(query)" : source.name;
        if (!source.alias.empty()) out += " " + source.alias;
        // Columns are printed only when the source carries them, as the CTE and derived-table
        // cases do, comma-joined in brackets, e.g. "[composer,title]".
        if (source.columns) {
            out += " [";
            for (std::size_t i = 0; i < source.columns->size(); ++i)
                out += (i ? "," : "") + (*source.columns)[i];
            out += "]";
        }
    }
    return out;
}

// One case: the engine decides the quoting and comment rules, and expected is the text describe
// should produce.
struct ContextCase {
    Engine engine;
    std::string_view marked;  ///< the editor text with the caret marked
    std::string expected;
};

TEST(SqlCompletionContext, FindsWhatTheCaretExpects) {
    const ContextCase cases[] = {
        // FROM and its list.
        {Engine::Postgres, "SELECT * FROM tr‸", "relation 'tr'"},
        {Engine::Sqlite, "SELECT * FROM albums a, ‸", "relation"},
        {Engine::Sqlite, "SELECT * FROM tracks ‸", "keywords"},
        {Engine::Sqlite, "SELECT * FROM tracks AS ‸", "nothing"},
        {Engine::Postgres, "SELECT * FROM public.‸", "relation in public"},
        {Engine::Postgres, "select * from public.tra‸ where", "relation 'tra' in public"},
        // JOIN … ON.
        {Engine::Sqlite, "SELECT * FROM tracks t JOIN ‸", "relation"},
        {Engine::Sqlite, "SELECT * FROM tracks t LEFT JOIN albums a ON a.‸", "column of | albums a"},
        {Engine::Sqlite, "SELECT * FROM tracks t JOIN albums a ON t.album_id = ‸",
         "columns | tracks t | albums a"},
        // Alias dot, the FROM clause coming after the caret.
        {Engine::Sqlite, "SELECT t.co‸\nFROM tracks t", "column of 'co' | tracks t"},
        {Engine::Sqlite, "SELECT ‸ FROM tracks t WHERE t.id > 3", "columns | tracks t"},
        {Engine::Sqlite, "SELECT * FROM main.tracks WHERE ‸", "columns | main.tracks"},
        {Engine::Postgres, "SELECT x.name FROM public.tracks x WHERE public.tracks.‸",
         "column of | public.tracks x"},
        {Engine::Sqlite, "SELECT tracks.‸", "column of | tracks"},
        {Engine::Sqlite, "SELECT count(‸) FROM tracks GROUP BY composer", "columns | tracks"},
        {Engine::Sqlite, "SELECT * FROM tracks ORDER BY na‸", "columns 'na' | tracks"},
        // Subqueries: the caret's own query, and a derived table's columns.
        {Engine::Sqlite, "SELECT * FROM albums WHERE id IN (SELECT ‸ FROM tracks)", "columns | tracks"},
        {Engine::Sqlite, "SELECT s.‸ FROM (SELECT composer, name AS title, count(*) FROM tracks) s",
         "column of | (query) s [composer,title]"},
        // CTE names and their columns.
        {Engine::Postgres, "WITH recent AS (SELECT id, t.name FROM tracks t) SELECT * FROM ‸",
         "relation | recent [id,name]"},
        {Engine::Postgres, "WITH recent(i, n) AS (SELECT id, name FROM tracks) SELECT r.‸ FROM recent r",
         "column of | recent r [i,n]"},
        {Engine::Postgres, "WITH ‸", "nothing"},
        // Strings and comments.
        {Engine::Sqlite, "SELECT 'FROM tr‸'", "nothing"},
        {Engine::Postgres, "SELECT * FROM tracks WHERE name = 'x‸", "nothing"},
        {Engine::Postgres, "SELECT $$ t.‸ $$", "nothing"},
        {Engine::Sqlite, "SELECT * -- from t‸\nFROM x", "nothing"},
        {Engine::Postgres, "SELECT /* t.‸ */ 1", "nothing"},
        {Engine::Postgres, "SELECT 1 /* t. */‸", "columns"},
        // MySQL backquotes, and its double quotes as strings.
        {Engine::Mysql, "SELECT `t`.‸ FROM `my tracks` AS `t`", "column of | my tracks t"},
        {Engine::Mysql, "SELECT * FROM `my tr‸", "relation 'my tr' quoted"},
        {Engine::Mysql, "SELECT \"t.‸\" FROM tracks t", "nothing"},
        {Engine::Mysql, "SELECT * FROM tracks # t.‸", "nothing"},
        // PostgreSQL quoted names.
        {Engine::Postgres, "SELECT \"T\".‸ FROM \"Tracks\" \"T\"", "column of | Tracks T"},
        {Engine::Postgres, "SELECT * FROM \"Tra‸", "relation 'Tra' quoted"},
        {Engine::Postgres, "SELECT \"T\".\"na‸me\" FROM \"Tracks\" \"T\"",
         "column of 'na' quoted | Tracks T"},
        // The statement under the caret, and the start of one.
        {Engine::Sqlite, "SELECT 1;\nSELECT ‸ FROM albums;\nSELECT * FROM tracks", "columns | albums"},
        {Engine::Sqlite, "SELECT * FROM tracks;‸", "keywords"},
        {Engine::Sqlite, "SEL‸", "keywords 'SEL'"},
        // Writing statements.
        {Engine::Sqlite, "INSERT INTO ‸", "relation"},
        {Engine::Sqlite, "INSERT INTO tracks (‸", "columns | tracks"},
        {Engine::Mysql, "UPDATE tracks SET ‸", "columns | tracks"},
        {Engine::Postgres, "DELETE FROM tracks WHERE ‸", "columns | tracks"},
    };
    for (const ContextCase& c : cases) {
        // The offset is a byte offset in the UTF-8 text. Removing the mark's bytes leaves every
        // byte before it in place, so the offset still points at the caret in the stripped text.
        const std::size_t caret = c.marked.find(kCaret);
        // A case without the mark would give npos and break the erase below, so the test stops at
        // that case.
        ASSERT_NE(caret, std::string_view::npos) << c.marked;
        std::string sql(c.marked);
        sql.erase(caret, kCaret.size());
        // The same text can read differently by engine: in MySQL a double quote opens a string and
        // # opens a comment, so "SELECT \"t.‸\"" expects nothing there.
        const CompletionContext context = find_completion_context(sql, caret, c.engine);
        EXPECT_EQ(describe(context), c.expected) << c.marked;
        // The span is checked only when something is offered.
        if (context.expect != CompletionExpect::Nothing) {
            // The span a choice replaces is the word typed so far, ending at the caret (a quoted name: all of
            // it).
            EXPECT_LE(context.replace_begin, caret) << c.marked;
            // For "\"na‸me\"" the span may reach past the caret to cover the rest of the quoted
            // name.
            EXPECT_GE(context.replace_end, caret) << c.marked;
        }
    }
}

}  // namespace
}  // namespace db_client
