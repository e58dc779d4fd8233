#pragma once
// Reading a PostgreSQL database's schemas, relations, columns, keys and indexes.

#include <libpq-fe.h>

#include "common/result.h"
#include "db/catalog.h"
#include "db/effect_lists.h"

namespace db_client {

/// Every schema but pg_catalog and information_schema with its tables and views; any failing catalog
/// query fails the load with its error text. Row counts are left absent (see count_pg_rows).
Result<Catalog> load_pg_catalog(PGconn* connection);

/// The functions, operators, casts and views a text can reach that may write.
Result<EffectLists> load_pg_effects(PGconn* connection);

/// Counts the rows of every table (views are not counted: that would run them), each in a transaction of
/// its own under the per-count limit, all within the budget. Only outside the user's transaction.
RowCounts count_pg_rows(PGconn* connection, const Catalog& catalog, const CountLimits& limits,
                        const StopCounting& stop);

}  // namespace db_client
