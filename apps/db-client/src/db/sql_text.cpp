/*
 * Encloses a name in one quote character, doubling each inner quote so it does not end the name.
 */
#include "db/sql_text.h"

namespace db_client {

std::string quote_with(std::string_view name, char quote) {
    std::string quoted(1, quote);
    for (char c : name) {
        quoted += c;
        // For example, a"b quoted with '"' becomes "a""b".
        if (c == quote) quoted += c;
    }
    quoted += quote;
    return quoted;
}

}  // namespace db_client
