/*
 * Tests the ranking and rendering of completion candidates. match_name grades how a typed word
 * fits a name, and completion_candidates turns a hand-built CompletionContext and a catalog into a
 * ranked, limited list with quoting that suits the engine. The helpers build tables from name/type
 * pairs, provide a two-schema PostgreSQL-like catalog, and render each candidate as one line, so
 * whole lists can be compared as strings. Each test sets only the context fields it exercises.
 */
#include "db/sql_completion.h"

#include <gtest/gtest.h>

#include <string>

namespace db_client {
namespace {

// Builds a TableInfo whose columns keep the order of the pairs; a true view flag sets is_view,
// which lists as "view", as with customer_info.
TableInfo table(std::string name, std::vector<std::pair<std::string, std::string>> columns,
                bool view = false) {
    TableInfo info;
    info.name = std::move(name);
    info.is_view = view;
    for (auto& [column, type] : columns) {
        ColumnInfo c;
        c.name = column;
        c.data_type = type;
        info.columns.push_back(std::move(c));
    }
    return info;
}

// A PostgreSQL-like catalog with two schemas and names that need quoting.
Catalog two_schemas() {
    return {
        SchemaInfo{"public",
                   {table("invoices", {{"id", "integer"}, {"total", "numeric"}}),
                    table("invoice_items", {{"id", "integer"}, {"invoice_id", "integer"}}),
                    table("customer_info", {{"customerId", "integer"}}, true),
                    table("line_items", {{"id", "integer"}}), table("Order Items", {{"Qty", "integer"}}),
                    table("select", {{"from", "text"}}),
                    table("tracks", {{"track_id", "integer"}, {"composer", "text"}, {"name", "text"}})}},
        SchemaInfo{"sales", {table("orders", {{"id", "bigint"}}), table("inventory", {{"id", "bigint"}})}},
    };
}

// "kind name→insert (detail)" for each candidate.
std::vector<std::string> listed(const std::vector<CompletionCandidate>& candidates,
                                std::size_t at_most = 99) {
    std::vector<std::string> out;
    for (const CompletionCandidate& c : candidates) {
        // The cap is checked before each push, so at most at_most lines come out; the default of
        // 99 is above every list here.
        if (out.size() == at_most) break;
        std::string line = std::string(candidate_kind_label(c.kind)) + " " + c.name;
        // The arrow appears only when the inserted text differs from the name, e.g.
        // "inventory→sales.inventory" or "select→\"select\"".
        if (c.insert_text != c.name) line += "→" + c.insert_text;
        // Here the detail is the schema for relations and the data type for columns.
        if (!c.detail.empty()) line += " (" + c.detail + ")";
        out.push_back(std::move(line));
    }
    return out;
}

// Matching ignores case ("TR" on tracks), and the empty word is a prefix of any name. WordStart
// lets the word run across word starts split at underscores, capitals or digits ("cusid" as
// cus+id, "ui" on userId, "t2" on track2). Fuzzy needs only the letters in order ("cmr" in
// customer), and a word with an extra letter ("trackss") matches nothing.
TEST(SqlCompletion, MatchesPrefixesThenWordStartsThenAnyOrder) {
    const struct {
        std::string_view word, name;
        std::optional<NameMatch> expected;
    } cases[] = {
        {"", "tracks", NameMatch::Prefix},
        {"TR", "tracks", NameMatch::Prefix},
        {"id", "customer_id", NameMatch::WordStart},
        {"cid", "customer_id", NameMatch::WordStart},
        {"cusid", "customer_id", NameMatch::WordStart},
        {"ui", "userId", NameMatch::WordStart},
        {"mtid", "media_type_id", NameMatch::WordStart},
        {"t2", "track2", NameMatch::WordStart},
        {"ust", "customer_id", NameMatch::Fuzzy},
        {"cmr", "customer", NameMatch::Fuzzy},
        {"xyz", "tracks", std::nullopt},
        {"trackss", "tracks", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_name(c.word, c.name), c.expected) << c.word << " / " << c.name;
}

// "in" ranks prefix matches first, shortest first (invoices 8, inventory 9, invoice_items 13),
// then customer_info, where "in" starts "info", then line_items. A relation outside public is
// inserted with its schema.
TEST(SqlCompletion, RanksRelationsAndQuotesNamesForTheEngine) {
    CompletionContext relation;
    relation.expect = CompletionExpect::Relation;
    relation.prefix = "in";
    EXPECT_EQ(listed(completion_candidates(relation, two_schemas(), Engine::Postgres)),
              (std::vector<std::string>{"table invoices (public)", "table inventory→sales.inventory (sales)",
                                        "table invoice_items (public)", "view customer_info (public)",
                                        "table line_items (public)"}));

    relation.prefix = "";
    // A CTE named in the context's sources is offered before any catalog relation.
    relation.sources = {CompletionSource{"", "recent", "", std::vector<std::string>{"a"}}};
    const std::vector<std::string> all =
        listed(completion_candidates(relation, two_schemas(), Engine::Postgres));
    EXPECT_EQ(all.front(), "CTE recent");
    // A name with a space or one that is a keyword is inserted in double quotes in PostgreSQL, and
    // schemas come after all relations.
    EXPECT_NE(std::find(all.begin(), all.end(), "table Order Items→\"Order Items\" (public)"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "table select→\"select\" (public)"), all.end());
    EXPECT_EQ(all.back(), "schema sales");

    // A schema typed before the dot: that schema's relations only, unqualified.
    relation.schema = "sales";
    relation.sources.clear();
    EXPECT_EQ(listed(completion_candidates(relation, two_schemas(), Engine::Postgres)),
              (std::vector<std::string>{"table inventory (sales)", "table orders (sales)"}));

    // MySQL quotes with backquotes and keeps capitals; an opened quote is always closed.
    CompletionContext mysql;
    mysql.expect = CompletionExpect::Relation;
    mysql.prefix = "Order";
    // In MySQL the shorter OrderLog ranks first, and only the name with a space gets backquotes.
    Catalog one{SchemaInfo{"shop", {table("Order Items", {}), table("OrderLog", {})}}};
    EXPECT_EQ(listed(completion_candidates(mysql, one, Engine::Mysql)),
              (std::vector<std::string>{"table OrderLog (shop)", "table Order Items→`Order Items` (shop)"}));
    mysql.quoted = true;
    // With a quote already opened, even a plain name is inserted quoted and closed.
    EXPECT_EQ(completion_candidates(mysql, one, Engine::Mysql).front().insert_text, "`OrderLog`");
}

TEST(SqlCompletion, ListsColumnsWithTypesBeforeKeywordsAndFunctions) {
    CompletionContext columns;
    columns.expect = CompletionExpect::Columns;
    columns.prefix = "co";
    // Of the columns of tracks, only composer matches "co"; keywords and functions follow it, and
    // the function names are in capitals.
    columns.sources = {CompletionSource{"", "tracks", "t", std::nullopt}};
    const std::vector<std::string> list =
        listed(completion_candidates(columns, two_schemas(), Engine::Sqlite));
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0], "column composer (text)");
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_TRUE(list[i].starts_with("keyword ") || list[i].starts_with("function ")) << list[i];
    EXPECT_NE(std::find(list.begin(), list.end(), "function COUNT"), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), "function COALESCE"), list.end());

    // The columns of one relation after its alias, a capital in PostgreSQL quoted.
    CompletionContext of;
    of.expect = CompletionExpect::ColumnOf;
    // customerId has a capital, which unquoted PostgreSQL names lose, so it is inserted in double
    // quotes.
    of.sources = {CompletionSource{"", "customer_info", "c", std::nullopt}};
    EXPECT_EQ(listed(completion_candidates(of, two_schemas(), Engine::Postgres)),
              (std::vector<std::string>{"column customerId→\"customerId\" (integer)"}));
    // A subquery's own columns.
    of.sources = {CompletionSource{"", "", "s", std::vector<std::string>{"title", "composer"}}};
    EXPECT_EQ(listed(completion_candidates(of, two_schemas(), Engine::Postgres)),
              (std::vector<std::string>{"column composer", "column title"}));
    // A name that is no relation but a schema: that schema's relations.
    of.sources = {CompletionSource{"", "sales", "", std::nullopt}};
    EXPECT_EQ(listed(completion_candidates(of, two_schemas(), Engine::Postgres)),
              (std::vector<std::string>{"table inventory (sales)", "table orders (sales)"}));
    // Inside a string nothing is offered.
    EXPECT_TRUE(completion_candidates(CompletionContext{}, two_schemas(), Engine::Postgres).empty());
}

TEST(SqlCompletion, ListsAtMostTheLimitBestFirst) {
    // Names t0 to t499: "t4" is a prefix of 111 of them (t4, t40–t49, t400–t499), and the limit of
    // 5 keeps the first five.
    Catalog big{SchemaInfo{"main", {}}};
    for (int i = 0; i < 500; ++i) big.front().tables.push_back(table("t" + std::to_string(i), {}));
    CompletionContext relation;
    relation.expect = CompletionExpect::Relation;
    relation.prefix = "t4";
    const auto list = completion_candidates(relation, big, Engine::Sqlite, 5);
    EXPECT_EQ(listed(list),
              (std::vector<std::string>{"table t4 (main)", "table t40 (main)", "table t41 (main)",
                                        "table t42 (main)", "table t43 (main)"}));
}

}  // namespace
}  // namespace db_client
