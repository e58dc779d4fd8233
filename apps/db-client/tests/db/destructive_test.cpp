#include "db/destructive.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

TEST(IsDestructive, ClassifiesStatements) {
    struct Case {
        const char* sql;
        bool expected;
    };
    const Case cases[] = {
        {"SELECT * FROM tracks", false},
        {"SELECT * FROM tracks;", false},  // a trailing ";" is not a second statement
        {"  select 1  ;  ", false},
        {"DELETE FROM tracks", true},
        {"delete from tracks", true},
        {"SELECT 'DROP' FROM tracks", false},
        {"SELECT \"DROP\" FROM tracks", false},
        {"SELECT `DROP` FROM tracks", false},
        {"SELECT 'it''s DROP' FROM t", false},  // a doubled quote does not end the run
        {"SELECT 1 -- DROP TABLE t\n", false},
        {"SELECT 1 /* DELETE */", false},
        {"SELECT 1; SELECT 2", true},
        {"", true},
        {"   \n\t", true},
        {"-- only a comment", true},
        {"/* only a comment */", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"SELECT last_update FROM t", true},  // "_" splits LAST and UPDATE
        {"SELECT update2 FROM t", true},      // digits split words too
        {"INSERT INTO t VALUES (1)", true},
        {"CREATE TABLE t (x INT)", true},
        {"truncate t", true},
        {"MERGE INTO t USING s ON true", true},
        {"GRANT SELECT ON t TO u", true},
        {"SELECT 'unterminated", false},  // an open quote still yields its space
        {"SELECT 1 /* DROP", false},      // an open comment yields nothing
        {"SELECT 1 -- DROP", false},
        {"SELECT 'a;b' FROM t", false},  // a ";" inside quotes does not split
        {"SELECT 1 ; -- trailing\n", false},
        {";;", true},
        {"123", true},  // no words
    };
    for (const Case& c : cases) EXPECT_EQ(is_destructive(c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace db_client
