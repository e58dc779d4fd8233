/*
 * Normalizes names to the lower-case form the effect lists keep, and answers two fixed questions
 * the classification of texts asks: whether a PostgreSQL volatile built-in is on the harmless
 * list, and whether a MySQL or MariaDB built-in has effects. Both lookups scan small constant
 * arrays and compare names exactly as given. The caller must therefore pass PostgreSQL names
 * already in lower case and MySQL names already in upper case.
 */
#include "db/effect_lists.h"

#include <algorithm>
#include <array>

namespace db_client {

// Only the ASCII letters A to Z are folded, and every other byte passes through unchanged.
// "NextVal" becomes "nextval", while a non-ASCII letter in UTF-8 keeps its case.
std::string effect_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        // Folding by arithmetic rather than std::tolower keeps the result independent of the C
        // locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The match is exact and case-sensitive, so "Random" is not found here.
bool is_harmless_volatile_pg_function(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kHarmless = {"random",
                                                                   "clock_timestamp",
                                                                   "timeofday",
                                                                   "gen_random_uuid",
                                                                   "pg_sleep",
                                                                   "pg_sleep_for",
                                                                   "pg_sleep_until",
                                                                   "pg_backend_pid",
                                                                   "pg_lock_status",
                                                                   "pg_blocking_pids",
                                                                   "pg_stat_get_activity",
                                                                   "pg_current_wal_lsn",
                                                                   "pg_last_wal_receive_lsn",
                                                                   "pg_last_wal_replay_lsn",
                                                                   "pg_stat_get_wal_receiver",
                                                                   "pg_ls_dir"};
    // Names missing from the short list can still pass on the prefix rule below.
    // "pg_stat_get_db_numbackends" passes by its prefix, and "pg_stat_file" matches its own
    // prefix.
    if (std::find(kHarmless.begin(), kHarmless.end(), name) != kHarmless.end()) return true;
    // The statistics views read counters through these.
    return name.starts_with("pg_stat_get_") || name.starts_with("pg_stat_file");
}

// The match is exact, so "get_lock" in lower case is not found; the caller upper-cases names
// first.
bool is_effectful_mysql_builtin(std::string_view upper_name) {
    static constexpr std::array<std::string_view, 10> kEffects = {"GET_LOCK",
                                                                  "RELEASE_LOCK",
                                                                  "RELEASE_ALL_LOCKS",
                                                                  "NEXTVAL",
                                                                  "SETVAL",
                                                                  "MASTER_POS_WAIT",
                                                                  "MASTER_GTID_WAIT",
                                                                  "SOURCE_POS_WAIT",
                                                                  "WAIT_FOR_EXECUTED_GTID_SET",
                                                                  "WAIT_UNTIL_SQL_THREAD_AFTER_GTIDS"};
    return std::find(kEffects.begin(), kEffects.end(), upper_name) != kEffects.end();
}

}  // namespace db_client
