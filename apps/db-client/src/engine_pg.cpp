/*
 * A PostgreSQL engine with fixed outcomes: open, load_catalog and run each fail with "not
 * connected". cancel_handle returns a default PgCancel, and fire_pg_cancel ignores its token.
 */
#include "engine_pg.h"

namespace db_client {

struct PgCancelToken {};
struct PgConnection::Impl {};

Result<std::unique_ptr<PgConnection>> PgConnection::open(const ConnectionRecord&) {
    return Failure{"not connected"};
}
PgConnection::PgConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PgConnection::~PgConnection() = default;
Result<Catalog> PgConnection::load_catalog() { return Failure{"not connected"}; }
QueryOutcome PgConnection::run(std::string_view) { return Failure{"not connected"}; }
PgCancel PgConnection::cancel_handle() { return PgCancel{}; }
void fire_pg_cancel(std::shared_ptr<PgCancelToken>) {}

}  // namespace db_client
