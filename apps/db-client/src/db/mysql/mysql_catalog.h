#pragma once
// Reading the catalog of a MySQL connection's default database.

#include <mysql.h>

#include "common/result.h"
#include "db/catalog.h"
#include "db/effect_lists.h"

namespace db_client {

/// One schema: the default database (or "mysql" without one) with its tables and views, their columns,
/// foreign keys and indexes; row counts are left absent (see count_mysql_rows).
Result<Catalog> load_mysql_catalog(MYSQL* connection);

/// The stored and loadable functions, and the views that call them or built-ins with effects.
Result<EffectLists> load_mysql_effects(MYSQL* connection);

/// Counts the rows of every table (views are not counted: that would run them), each under the
/// per-count limit, all within the budget. Only outside the user's transaction, so each count is a
/// transaction of its own.
RowCounts count_mysql_rows(MYSQL* connection, const Catalog& catalog, const CountLimits& limits,
                           const StopCounting& stop);

}  // namespace db_client
