/*
 * Checks that classify_type sorts a declared column type into a TypeCategory, ignoring case and
 * taking the first category whose test matches in a fixed order.
 */
#include "db/catalog.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// The order shows in the table: "interval" and "point" contain INT and so land in Integer before
// any date or time test. An empty type is Binary, and "bytea", "uuid" and "jsonb" match no test
// and fall to Other.
TEST(ClassifyType, FirstMatchInStatedOrder) {
    struct Case {
        const char* type;
        TypeCategory expected;
    };
    const Case cases[] = {
        {"INTEGER", TypeCategory::Integer},
        {"bigint", TypeCategory::Integer},
        {"interval", TypeCategory::Integer},  // INT is tested before DATE/TIME
        {"point", TypeCategory::Integer},     // so is "poINT"
        {"tinyint(1)", TypeCategory::Integer},
        {"BOOLEAN", TypeCategory::Boolean},
        {"varchar(20)", TypeCategory::Text},
        {"character varying", TypeCategory::Text},
        {"CLOB", TypeCategory::Text},
        {"text", TypeCategory::Text},
        {"BLOB", TypeCategory::Binary},
        {"", TypeCategory::Binary},
        {"REAL", TypeCategory::Float},
        {"float8", TypeCategory::Float},
        {"double precision", TypeCategory::Float},
        {"DATE", TypeCategory::DateTime},
        {"timestamp with time zone", TypeCategory::DateTime},
        {"DATETIME", TypeCategory::DateTime},
        {"NUMERIC(10,2)", TypeCategory::Decimal},
        {"decimal", TypeCategory::Decimal},
        {"money", TypeCategory::Decimal},
        {"uuid", TypeCategory::Other},
        {"jsonb", TypeCategory::Other},
        {"bytea", TypeCategory::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_type(c.type), c.expected) << c.type;
}

}  // namespace
}  // namespace db_client
