/*
 * Runs a single save request at a time: start or save_value stores what is to be written and sends
 * a save pick to the portal. Later, poll takes the answer without blocking, clears every stored
 * piece and turns the answer into an intent. The answer may be a status, a request to re-run the
 * statement for all rows, or nothing. host_save_dialog shows queued in-window requests one after
 * another, replacing a finished dialog with the next queued pick.
 */
#include "app/export_flow.h"

#include "db/csv_export.h"
#include "db/value_file.h"

namespace db_client {

namespace {

namespace portal = vesk_ui::portal;

constexpr std::string_view kAllRowsChoice = "all-rows";
constexpr std::string_view kFormatChoice = "format";
constexpr std::string_view kHeaderChoice = "header";
constexpr std::string_view kEmptyNullChoice = "null-empty";

struct FormatOption {
    std::string_view id;
    std::string_view label;
    ExportFormat format;
};
// The first entry is the format preselected in the chooser.
constexpr FormatOption kFormats[] = {
    {"csv", "CSV", ExportFormat::Csv},
    {"tsv", "TSV (tab-separated)", ExportFormat::Tsv},
    {"json", "JSON", ExportFormat::Json},
    {"insert", "SQL INSERT statements", ExportFormat::SqlInsert},
    {"markdown", "Markdown table", ExportFormat::Markdown},
};

std::vector<portal::Choice> format_choices() {
    portal::Choice format{std::string(kFormatChoice), "Format", {}, std::string(kFormats[0].id)};
    for (const FormatOption& option : kFormats)
        format.options.push_back({std::string(option.id), std::string(option.label)});
    return {std::move(format), portal::Choice::checkbox(std::string(kHeaderChoice), "Header row", true),
            portal::Choice::checkbox(std::string(kEmptyNullChoice), "NULL as empty text", false)};
}

// What the answer chose; a chooser that reports no choices gets the defaults.
ExportOptions chosen_options(const portal::Picked& picked, Engine engine) {
    ExportOptions options;
    options.engine = engine;
    const std::optional<std::string> format = picked.choice(kFormatChoice);
    for (const FormatOption& option : kFormats) {
        // A format id that matches no entry, or is absent, leaves the format ExportOptions starts
        // with.
        if (format == option.id) options.format = option.format;
    }
    // The header row is kept unless the answer reports the header choice as "false".
    if (picked.choice(kHeaderChoice) == "false") options.header = HeaderRow::Without;
    if (picked.checked(kEmptyNullChoice)) options.null_text.clear();
    return options;
}
constexpr std::string_view kAllRowsLabel = "All rows (runs the query again)";
constexpr std::string_view kAllRowsNote =
    "The result shows only its first rows. All rows runs the query again: the rows may differ from "
    "those shown.";

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

ExportIntent ExportFlow::start(const QueryResult& result, std::optional<std::string> statement,
                               Engine engine) {
    // Clears any pending value bytes so the answer is routed to the result-writing path.
    value_bytes_.reset();
    snapshot_ = result;
    statement_ = std::move(statement);
    engine_ = engine;
    std::vector<portal::Choice> choices = format_choices();
    // All rows is offered only for a cut result: what it was cut from is what the user most likely wants.
    if (statement_) {
        choices.push_back(
            portal::Choice::checkbox(std::string(kAllRowsChoice), std::string(kAllRowsLabel), true));
    }
    portal::PickRequest request =
        portal::PickRequest::save("Export query results", "Export CSV", "query-results.csv")
            .filter(portal::FileFilter::named("CSV (comma-separated values)").glob("*.csv"))
            .thread_name("db-client-export-csv")
            .choices(std::move(choices));
    if (statement_) request = std::move(request).note(std::string(kAllRowsNote));
    pick_ = request.send(*portal_);
    return export_intent::Status{SessionStatus::busy("Choose where to save the CSV…")};
}

ExportIntent ExportFlow::save_value(std::string bytes, std::string_view column) {
    // Drops any result snapshot and statement so the answer writes only these bytes.
    snapshot_.reset();
    statement_.reset();
    value_bytes_ = std::move(bytes);
    // An empty column name yields "value.bin"; a column named "id" yields "id.bin".
    const std::string name = (column.empty() ? std::string("value") : std::string(column)) + ".bin";
    pick_ = portal::PickRequest::save("Save value to file", "Save", name)
                .thread_name("db-client-save-value")
                .send(*portal_);
    return export_intent::Status{SessionStatus::busy("Choose where to save the value…")};
}

std::optional<ExportIntent> ExportFlow::poll() {
    if (!pick_) return std::nullopt;
    std::optional<portal::PickAnswer> answer = pick_->try_recv();
    // While no answer has arrived and the receiver is still open, it keeps waiting. A receiver
    // that closed without an answer falls through to the error below.
    if (!answer && !pick_->is_closed()) return std::nullopt;
    pick_.reset();
    // Each stored piece is taken out before the answer is examined, so the next request starts
    // empty whatever the outcome.
    std::optional<QueryResult> snapshot = std::exchange(snapshot_, std::nullopt);
    std::optional<std::string> statement = std::exchange(statement_, std::nullopt);
    std::optional<std::string> value = std::exchange(value_bytes_, std::nullopt);
    if (!answer) return export_intent::Status{SessionStatus::error("CSV save dialog closed unexpectedly")};
    return std::visit(
        Overloaded{
            [&](const portal::Picked& picked) -> std::optional<ExportIntent> {
                if (value) {
                    Result<std::uint64_t> written = write_value_file(picked.path, *value);
                    if (!written) {
                        std::string text = "Couldn't save the value: " + written.error().message;
                        // If the path exists after a failed write, the message adds that nothing
                        // was overwritten.
                        if (std::filesystem::exists(picked.path)) text += " — nothing was overwritten";
                        return export_intent::Status{SessionStatus::error(std::move(text))};
                    }
                    return export_intent::Status{SessionStatus::info("Saved " + std::to_string(*written) +
                                                                     " bytes to " + picked.path.string())};
                }
                // With neither value bytes nor a snapshot there is nothing to write, so no intent
                // results.
                if (!snapshot) return std::nullopt;
                const ExportOptions options = chosen_options(picked, engine_);
                // All rows are requested only when a statement was kept and the box is ticked;
                // otherwise the stored snapshot is written.
                if (statement && picked.checked(kAllRowsChoice))
                    return export_intent::AllRows{std::move(*statement), picked.path, options};
                Result<std::uint64_t> written = write_result(picked.path, *snapshot, options);
                if (!written) {
                    return export_intent::Status{
                        SessionStatus::error(csv_export_failed_text(written.error().message))};
                }
                return export_intent::Status{SessionStatus::info("Exported " + std::to_string(*written) +
                                                                 " rows to " + picked.path.string())};
            },
            [&](const portal::Dismissed&) -> std::optional<ExportIntent> {
                // Dismissing clears the busy status without reporting an error.
                return export_intent::Status{SessionStatus::none()};
            },
            [&](const portal::PickError& error) -> std::optional<ExportIntent> {
                return export_intent::Status{
                    SessionStatus::error("Couldn't open the save dialog: " + error.description)};
            },
        },
        *answer);
}

bool ExportFlow::host_save_dialog(vesk_ui::Rect window) {
    // Nothing changes while a dialog is open. A finished dialog is dropped, and the next queued
    // pick, if there is one, takes its place.
    if (dialog_ && dialog_->is_open()) return false;
    bool changed = false;
    if (dialog_) {
        dialog_.reset();
        changed = true;
    }
    std::optional<portal::PendingPick> next = save_queue_->take();
    if (!next) return changed;
    dialog_ = std::make_unique<portal::SaveDialog>(std::move(*next));
    dialog_->set_window_rect(window);
    return true;
}

}  // namespace db_client
