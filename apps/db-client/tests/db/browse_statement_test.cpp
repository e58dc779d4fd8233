// The Data tab's page statements: the filter alone on its lines, and the filters refused before they run.

#include "db/browse_statement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

// Each expected statement puts the filter between "WHERE (\n" and "\n)\n", so a trailing line
// comment such as "-- LIMIT 5" or "# x" ends at its own newline and hides neither the closing
// parenthesis nor the paging clause. An empty or whitespace-only filter adds no WHERE at all. The
// text after "1=1;" is copied as given, because browse_statement does not judge the filter.
TEST(BrowseStatement, TheFilterStandsAloneOnItsLinesBeforeThePagingClause) {
    struct Case {
        Engine engine;
        std::string filter;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Engine::Postgres, "", R"(SELECT * FROM "public"."t" LIMIT 100 OFFSET 200)"},
        {Engine::Postgres, "  \n\t", R"(SELECT * FROM "public"."t" LIMIT 100 OFFSET 200)"},
        {Engine::Postgres, "id > 0 -- LIMIT 5",
         "SELECT * FROM \"public\".\"t\" WHERE (\nid > 0 -- LIMIT 5\n)\nLIMIT 100 OFFSET 200"},
        {Engine::Mysql, "id > 0 # x",
         "SELECT * FROM `public`.`t` WHERE (\nid > 0 # x\n)\nLIMIT 100 OFFSET 200"},
        {Engine::Sqlite, "1=1; DELETE FROM t",
         "SELECT * FROM \"public\".\"t\" WHERE (\n1=1; DELETE FROM t\n)\nLIMIT 100 OFFSET 200"},
    };
    for (const Case& c : cases) {
        // The arguments are engine, schema, table, page size 100 and offset 200. Only the MySQL
        // case quotes names with backticks; SQLite and PostgreSQL both use double quotes.
        EXPECT_EQ(browse_statement(c.engine, "public", "t", 100, 200, c.filter), c.expected) << c.filter;
    }
    // The backtick inside "a`b" is doubled so it stays inside the quoted name, and the count
    // statement carries no paging clause.
    EXPECT_EQ(filtered_count_statement(Engine::Mysql, "db", "a`b", "id > 1"),
              "SELECT COUNT(*) FROM `db`.`a``b` WHERE (\nid > 1\n)");
}

// filter_problem returns a value when it refuses a filter: unbalanced parentheses, or an unclosed
// quote, quoted name, block comment or dollar quote. Parentheses inside a string, after a MySQL
// "#" comment or within a bracketed SQLite name do not count.
TEST(BrowseStatement, AFilterThatWouldReachPastItsParenthesesIsRefused) {
    struct Case {
        Engine engine;
        std::string filter;
        bool refused;
    };
    const std::vector<Case> cases{
        {Engine::Postgres, "id > 0 -- comment", false},
        {Engine::Postgres, "name = ')' AND (id > 0)", false},
        {Engine::Postgres, "id > 0) /*", true},
        {Engine::Postgres, "id > 0 /* LIMIT", true},
        {Engine::Postgres, "(id > 0", true},
        {Engine::Postgres, "id > 0) OR (1 = 1", true},
        {Engine::Postgres, "name = 'x", true},
        {Engine::Postgres, "body = $$x", true},
        {Engine::Sqlite, "\"col", true},
        {Engine::Sqlite, "[col] = 1", false},
        {Engine::Mysql, "name = 'it\\'s'", false},
        {Engine::Mysql, "name = `x", true},
        {Engine::Mysql, "id > 0 # ) LIMIT", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter_problem(c.filter, c.engine).has_value(), c.refused) << c.filter;
    }
}

}  // namespace
}  // namespace db_client
