/*
 * A MySQL engine whose entry points give fixed outcomes: opening a connection, loading its
 * catalogue and running a statement each fail with "not connected". The cancel handle is
 * default-constructed, and fire_mysql_kill does nothing.
 */
#include "engine_mysql.h"

namespace db_client {

struct MysqlOptions {};
struct MysqlConnection::Impl {};

Result<std::unique_ptr<MysqlConnection>> MysqlConnection::open(const ConnectionRecord&) {
    return Failure{"not connected"};
}
MysqlConnection::MysqlConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MysqlConnection::~MysqlConnection() = default;
Result<Catalog> MysqlConnection::load_catalog() { return Failure{"not connected"}; }
QueryOutcome MysqlConnection::run(std::string_view) { return Failure{"not connected"}; }
MysqlCancel MysqlConnection::cancel_handle() { return MysqlCancel{}; }
void fire_mysql_kill(std::shared_ptr<const MysqlOptions>, std::uint32_t) {}

}  // namespace db_client
