#pragma once
// Reading a PostgreSQL database's schemas, relations, columns, keys and indexes.

#include <libpq-fe.h>

#include "common/result.h"
#include "db/catalog.h"

namespace db_client {

/// Every schema but pg_catalog and information_schema with its tables and views; any failing catalog
/// query fails the load with its error text. A row count that cannot be taken is left absent.
Result<Catalog> load_pg_catalog(PGconn* connection);

}  // namespace db_client
