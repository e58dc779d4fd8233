#include "app/sample_entry.h"

#include <fstream>
#include <system_error>

#include "app/db_client_app.h"
#include "app/workspace_text.h"
#include "document/doc.h"
#include "vesk_base/event_log.h"

namespace db_client {

std::optional<std::filesystem::path> sample_hidden_marker(const EnvironmentLookup& environment) {
    std::filesystem::path base;
    if (auto state = environment("XDG_STATE_HOME"); state && std::filesystem::path(*state).is_absolute()) {
        base = *state;
    } else if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute()) {
        base = std::filesystem::path(*home) / ".local" / "state";
    } else {
        return std::nullopt;
    }
    return base / "db-client" / "sample-hidden";
}

bool sample_entry_hidden(const std::filesystem::path& marker) {
    std::error_code ignored;
    return !marker.empty() && std::filesystem::exists(marker, ignored);
}

bool record_sample_entry_hidden(const std::filesystem::path& marker, bool hidden) {
    if (marker.empty()) return true;
    std::error_code error;
    if (!hidden) {
        std::filesystem::remove(marker, error);
    } else {
        std::filesystem::create_directories(marker.parent_path(), error);
        if (!error) {
            std::ofstream file(marker);
            file << "The sample database is hidden from the connection list on this machine.\n";
            if (!file) error = std::make_error_code(std::errc::io_error);
        }
    }
    if (error)
        vesk_base::event_log::write("sample entry",
                                    "cannot record it as hidden or shown: " + error.message());
    return !error;
}

void DbClientApp::set_sample_entry_shown(bool shown) {
    if (sample_mode || sessions.sample_entry.has_value() == shown) return;
    redraw_requested = true;
    record_sample_entry_hidden(sample_hidden_marker, !shown);
    // The next sync of the list drops the entry (and its live connection, when it was the active one) or
    // puts it back first; a shown entry connects when it is clicked, like any other.
    if (shown) {
        sessions.sample_entry = sample_connection_record();
    } else {
        sessions.sample_entry.reset();
    }
    hovered_connection.reset();
}

void DbClientApp::open_sample_on_first_launch(vesk_ui::Context& cx) {
    if (crdt::Document* document = workspace_crdt(cx)) {
        // Every workspace starts with an empty connection list; one that ever held an entry (a removed one
        // stays as a tombstone) has been used.
        const auto list = doc::root_list(*document, "connections");
        if ((list && document->length(*list) != 0) || !doc::editor_text(*document).empty()) return;
    } else if (!query_editor.editor.text().empty()) {
        return;
    }
    seed_editor_text(*this, cx, kSampleQuery);
    const ConnectionRecord* record = sessions.active_record();
    if (record != nullptr && record->is_sample && sessions.connected)
        sessions.run_query(std::string(kSampleQuery));
}

bool DbClientApp::offers_remove(const ConnectionRecord& record) const {
    return !record.is_sample || !sample_mode;
}

}  // namespace db_client
