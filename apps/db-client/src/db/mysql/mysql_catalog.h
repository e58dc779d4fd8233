#pragma once
// Reading the catalog of a MySQL connection's default database.

#include <mysql.h>

#include "common/result.h"
#include "db/catalog.h"

namespace db_client {

/// One schema: the default database (or "mysql" without one) with its tables and views, their columns,
/// foreign keys, indexes and row counts. A row count that cannot be taken is left absent.
Result<Catalog> load_mysql_catalog(MYSQL* connection);

}  // namespace db_client
