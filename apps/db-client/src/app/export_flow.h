#pragma once
// ExportFlow: exporting the query result as CSV, from the request to the file: the copy of the result
// taken when the export starts, the save request through the portal (the desktop's file chooser, or the
// in-window save dialog this flow hosts as a layer), and what the answer asks for. It never touches the
// session: each answer comes back as an intent that the root applies.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/export_format.h"
#include "db/results.h"
#include "db/session.h"
#include "vesk_ui/portal.h"
#include "vesk_ui/portal_save_dialog.h"

namespace db_client {

namespace export_intent {
/// The export's status line changes (busy, written, failed, dismissed).
struct Status {
    SessionStatus status;
    friend bool operator==(const Status&, const Status&) = default;
};
/// The user chose all rows: the statement runs again on the worker, straight into `path` in the chosen
/// format.
struct AllRows {
    std::string statement;
    std::filesystem::path path;
    ExportOptions options;
    friend bool operator==(const AllRows& a, const AllRows& b) {
        return a.statement == b.statement && a.path == b.path && a.options.format == b.options.format &&
               a.options.header == b.options.header && a.options.null_text == b.options.null_text &&
               a.options.engine == b.options.engine;
    }
};
}  // namespace export_intent

/// What the root does after the portal answered.
using ExportIntent = std::variant<export_intent::Status, export_intent::AllRows>;

/// One CSV export at a time, from the save request to the written file. UI thread only.
class ExportFlow {
  public:
    /// Keeps a copy of `result` and asks where to save it, with the format (CSV, TSV, JSON, SQL INSERT
    /// statements for `engine`, Markdown), the header row and NULL as empty text as choices; `statement`
    /// (the result's statement, when reading all rows again is offered) adds the "All rows" choice, ticked
    /// at first since the result was cut. The intent is the busy status.
    ExportIntent start(const QueryResult& result, std::optional<std::string> statement,
                       Engine engine = Engine::Postgres);

    /// Keeps `bytes` (one value's, from the value viewer) and asks where to save them, suggesting a name
    /// after `column`. The intent is the busy status; the answer writes them to a new file.
    ExportIntent save_value(std::string bytes, std::string_view column);

    /// Takes the portal's answer without waiting, when it has come: writes the kept copy, or says why
    /// not, or asks for all rows. Nothing while the answer is still out.
    std::optional<ExportIntent> poll();

    /// Shows the next request queued for the in-window save dialog once none is open, placed in
    /// `window`; true when what is shown changed.
    bool host_save_dialog(vesk_ui::Rect window);

    /// True while a destination is being chosen.
    bool choosing() const { return pick_.has_value(); }
    /// True while the copy of the result waits for its destination.
    bool holds_snapshot() const { return snapshot_.has_value(); }
    /// True while a value's bytes wait for their destination.
    bool holds_value() const { return value_bytes_.has_value(); }

    /// The in-window save dialog, from its request until the next frame after its answer; else null.
    vesk_ui::portal::SaveDialog* save_dialog() { return dialog_.get(); }
    const vesk_ui::portal::SaveDialog* save_dialog() const { return dialog_.get(); }
    /// True while the in-window save dialog is shown.
    bool shows_save_dialog() const { return dialog_ && dialog_->is_open(); }

    /// Where save requests go: the desktop portal in the running program, the in-window queue by default.
    void set_portal(std::shared_ptr<vesk_ui::portal::Backend> portal) { portal_ = std::move(portal); }
    /// The queue of requests the window shows itself (what a desktop portal falls back to).
    const std::shared_ptr<vesk_ui::portal::InWindowSaveQueue>& save_queue() const { return save_queue_; }

  private:
    std::optional<QueryResult> snapshot_;
    std::optional<std::string> value_bytes_;
    std::optional<std::string> statement_;
    Engine engine_ = Engine::Postgres;
    std::optional<vesk_ui::portal::PickReceiver> pick_;
    std::shared_ptr<vesk_ui::portal::InWindowSaveQueue> save_queue_ =
        std::make_shared<vesk_ui::portal::InWindowSaveQueue>();
    std::shared_ptr<vesk_ui::portal::Backend> portal_ = save_queue_;
    std::unique_ptr<vesk_ui::portal::SaveDialog> dialog_;
};

}  // namespace db_client
