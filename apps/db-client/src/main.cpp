// Database Client entry point. Until the workspace window lands, it builds the sample workspace and
// prints the default query's result.

#include <cstdio>
#include <string>

#include "session.h"

int main() {
    using namespace db_client;
    SessionState session = SessionState::new_sample();
    if (session.status.kind == SessionStatus::Kind::Error) {
        std::fprintf(stderr, "✕ %s\n", session.status.text.c_str());
        return 1;
    }
    const ConnectionRecord* record = session.active_record();
    std::printf("Database Client · %s\n\n", record ? record->name.c_str() : "No connection");
    if (session.query_result) {
        const QueryResult& result = *session.query_result;
        std::string header;
        for (const std::string& column : result.columns) header += column + "\t";
        std::printf("%s\n", header.c_str());
        for (const Row& row : result.rows) {
            std::string line;
            for (const Cell& cell : row) line += display_text(cell) + "\t";
            std::printf("%s\n", line.c_str());
        }
        std::printf("\n%s\n", summary_text(result).c_str());
    }
    return 0;
}
