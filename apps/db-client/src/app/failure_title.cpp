#include "app/failure_title.h"

namespace db_client {

std::string_view failure_title(const SessionState& session) {
    if (session.status.kind == SessionStatus::Kind::Error && session.export_status == session.status)
        return "Export failed";
    // A connection that never opened or was lost: running anything again first needs it back.
    const ConnectionRecord* record = session.active_record();
    if (record != nullptr && !session.connected) return "Connection failed";
    return "Query failed";
}

}  // namespace db_client
