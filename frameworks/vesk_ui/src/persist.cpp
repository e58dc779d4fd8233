#include "vesk_ui/persist.h"

#include <cstdlib>
#include <system_error>

#include "crdt/recovery.h"
#include "vesk_base/event_log.h"

namespace vesk_ui::persist {

Workspace::Workspace(std::unique_ptr<crdt::Store> store) : store_(std::move(store)) {
    for (std::string& warning : store_->take_warnings()) read_problem_ = std::move(warning);
    if (auto dir = recovery_dir()) {
        for (std::filesystem::path& file : crdt::find_recovery(*dir, store_->path())) {
            auto changes = crdt::read_recovery(file);
            if (!changes) {
                vesk_base::event_log::write("workspace recovery", changes.error().message);
                continue;
            }
            recovered_count_ += changes->size();
            recovered_.push_back(std::move(file));
        }
    }
}

Workspace::Workspace(crdt::PgWorkspace shared, std::string location) : Workspace(std::move(shared.store)) {
    replicator_ = std::move(shared.replicator);
    location_ = std::move(location);
}

Workspace::Workspace(const std::optional<crdt::Change>& genesis)
    : memory_(std::make_unique<crdt::Document>()) {
    if (genesis) (void)memory_->apply_changes({*genesis});
}

Workspace::~Workspace() {
    // Edits of the last frame still belong in the file.
    if (store_) {
        store_->stop_watching();
        if (replicator_) replicator_->on_remote(nullptr);
        commit_group();
        // The next window opens from this snapshot instead of replaying the log.
        (void)store_->write_snapshot();
        keep_unwritten();
    }
    if (replicator_) {
        // What the server has not got yet goes out now while it is reachable; otherwise it waits in the
        // cache for the next start, and closing does not wait for a server that is gone.
        if (replicator_->status().state == crdt::SyncState::Synced) (void)replicator_->flush(kExitFlush);
        store_->on_written(nullptr);
        replicator_.reset();
    }
}

void Workspace::keep_unwritten() {
    if (store_->has_unwritten_changes()) (void)store_->retry_writes();
    if (!store_->has_unwritten_changes()) return;
    const std::optional<std::filesystem::path> dir = recovery_dir();
    if (!dir) {
        vesk_base::event_log::write("workspace recovery",
                                    "no folder to keep unsaved changes in (HOME is unset)");
        return;
    }
    auto kept = crdt::write_recovery(*dir, store_->path(), store_->unwritten_changes());
    vesk_base::event_log::write("workspace recovery",
                                kept ? std::to_string(store_->unwritten_changes().size()) +
                                           " unsaved changes kept in " + kept->string()
                                     : kept.error().message);
}

std::size_t Workspace::unsaved_change_count() const {
    // While writing works, an open keystroke group is written within moments: nothing is at stake.
    std::size_t count = store_ ? store_->unwritten_changes().size() : 0;
    if (count > 0 && document().has_pending_changes()) ++count;
    return count;
}

std::size_t Workspace::recovered_change_count() const {
    return recovered_count_;
}

std::optional<std::string> Workspace::merge_recovered() {
    if (!store_) return std::nullopt;
    while (!recovered_.empty()) {
        const std::filesystem::path file = recovered_.front();
        auto changes = crdt::read_recovery(file);
        if (!changes) return changes.error().message;
        const std::size_t count = changes->size();
        if (vesk::Status s = store_->import_changes(std::move(changes).value()); !s) return s.error().message;
        // Kept back by a failed write, they stay in memory (and go to a new recovery file on close).
        if (store_->has_unwritten_changes()) return *store_->write_error();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        recovered_.erase(recovered_.begin());
        recovered_count_ -= std::min(recovered_count_, count);
    }
    return std::nullopt;
}

crdt::Document& Workspace::document() {
    return store_ ? store_->document() : *memory_;
}
const crdt::Document& Workspace::document() const {
    return store_ ? store_->document() : *memory_;
}

std::optional<std::filesystem::path> Workspace::path() const {
    if (!store_) return std::nullopt;
    return store_->path();
}

std::optional<std::string> Workspace::sync_status() const {
    if (!replicator_) return std::nullopt;
    return crdt::sync_status_text(replicator_->status());
}

bool Workspace::sync_needs_password() const {
    return replicator_ && replicator_->status().needs_password;
}

bool Workspace::ask_members(std::optional<std::pair<std::string, bool>> change) {
    if (!replicator_) return false;
    replicator_->ask_members(std::move(change));
    return true;
}

std::optional<MembersAnswer> Workspace::take_members_answer() {
    if (!replicator_) return std::nullopt;
    auto answer = replicator_->take_members_answer();
    if (!answer) return std::nullopt;
    if (!*answer) return MembersAnswer{answer->error().message, true};
    const crdt::PgWorkspaceInfo& info = **answer;
    std::string text = "Workspace " + info.name + ": owner " + info.owner + "; ";
    if (info.members.empty()) {
        text += "shared with no one";
    } else {
        text += "shared with ";
        for (std::size_t i = 0; i < info.members.size(); ++i) text += (i == 0 ? "" : ", ") + info.members[i];
    }
    return MembersAnswer{std::move(text), false};
}

void Workspace::provide_sync_password(std::string password) {
    if (replicator_) replicator_->set_password(std::move(password));
}

std::string Workspace::location() const {
    if (replicator_) return location_;
    return store_ ? store_->path().string() : std::string();
}

void Workspace::commit_group() {
    group_last_edit_.reset();
    if (!document().has_pending_changes()) return;
    // A failed write keeps the change in the store to be retried; `status_text` reports it meanwhile.
    (void)document().commit();
}

void Workspace::on_frame(std::chrono::steady_clock::time_point now) {
    if (document().has_pending_changes()) {
        if (!group_last_edit_ || document().version() != noticed_version_) {
            group_last_edit_ = now;
            noticed_version_ = document().version();
        }
        if (now - *group_last_edit_ >= kKeystrokeGroup) commit_group();
    } else {
        group_last_edit_.reset();
    }
    if (!store_) return;
    remote_pending_ = false;
    if (replicator_) log_sync_trouble();
    // The replicator put the server's snapshot beneath the cache's rows: the document starts again from it
    // and every row after it, the local ones included.
    if (replicator_ && replicator_->take_seeded()) {
        commit_group();
        if (auto restarted = store_->restart_from_snapshot(); !restarted) {
            read_problem_ = restarted.error().message;
            read_failed_ = true;
        }
    }
    // Pulling first writes what a failed write kept back; while that keeps failing, a frame comes now and
    // then to try again.
    auto pulled = store_->pull();
    next_write_retry_ = store_->has_unwritten_changes() ? std::optional(now + kWriteRetry) : std::nullopt;
    if (!pulled) {
        read_problem_ = pulled.error().message;
        read_failed_ = true;
    } else if (read_failed_) {
        // Reading (and the writes tried first) work again: "database is locked" and the like are over.
        read_problem_.clear();
        read_failed_ = false;
    }
    for (std::string& warning : store_->take_warnings()) {
        read_problem_ = std::move(warning);
        read_failed_ = false;
    }
    // Pulling commits an open group first (a remote change is applied on top of it).
    if (!document().has_pending_changes()) group_last_edit_.reset();
}

void Workspace::log_sync_trouble() {
    // Once per distinct failure, not per frame; a recovery ends the episode so the next failure shows again.
    const crdt::SyncStatus status = replicator_->status();
    std::string trouble;
    if (status.state == crdt::SyncState::Failed) trouble = "failed: " + status.error;
    if (status.state == crdt::SyncState::Offline) trouble = "offline: " + status.error;
    if (trouble == logged_sync_trouble_) return;
    logged_sync_trouble_ = trouble;
    if (!trouble.empty()) vesk_base::event_log::write("workspace sync", trouble);
}

bool Workspace::has_pending_changes() const {
    if (remote_pending_) return true;
    if (!document().has_pending_changes()) return false;
    // New edits need a frame to start their group's clock; an open group needs one when it is due.
    if (!group_last_edit_ || document().version() != noticed_version_) return true;
    return std::chrono::steady_clock::now() - *group_last_edit_ >= kKeystrokeGroup;
}

bool Workspace::has_unsaved_changes() const {
    return document().has_pending_changes() || (store_ && store_->has_unwritten_changes());
}

std::optional<std::chrono::steady_clock::time_point> Workspace::next_deadline() const {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (group_last_edit_ && document().has_pending_changes()) deadline = *group_last_edit_ + kKeystrokeGroup;
    if (next_write_retry_ && (!deadline || *next_write_retry_ < *deadline)) deadline = next_write_retry_;
    return deadline;
}

std::string Workspace::status_text() const {
    if (store_) {
        if (auto error = store_->write_error()) return "Edits are not being saved: " + *error;
    }
    return read_problem_;
}

void Workspace::watch(std::function<void()> wake) {
    if (!store_) return;
    auto on_change = [this, wake = std::move(wake)] {
        remote_pending_ = true;
        if (wake) wake();
    };
    // The replicator says at once when it copied the server's changes into the cache (and when the sync
    // status changed); the file watch covers other processes on the same cache.
    if (replicator_) replicator_->on_remote(on_change);
    store_->watch(std::move(on_change));
}

std::optional<std::filesystem::path> recovery_dir() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return base / "db-client" / "recovery";
}

std::optional<std::filesystem::path> default_workspace_path() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The base directory spec says relative values are invalid and must be ignored.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "db-client" / "workspace.sqlite";
}

namespace {

vesk::Status make_parent_folder(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    if (folder.empty()) return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return vesk::Error{"cannot create the folder " + folder.string() + ": " + error.message()};
    return {};
}

OpenedWorkspace open_shared(const std::string& uri, const std::optional<crdt::Change>& genesis) {
    auto address = crdt::parse_pg_workspace_uri(uri);
    if (!address) return {nullptr, address.error().message};
    auto cache = crdt::default_pg_cache_path(*address);
    if (!cache) return {nullptr, "no place for the workspace cache: set XDG_CACHE_HOME or HOME"};
    if (vesk::Status made = make_parent_folder(*cache); !made) return {nullptr, made.error().message};
    auto shared = crdt::open_pg_workspace(*address, *cache, genesis);
    if (!shared) return {nullptr, shared.error().message};
    return {std::make_unique<Workspace>(std::move(shared).value(), address->display), {}};
}

}  // namespace

OpenedWorkspace open(const std::optional<std::filesystem::path>& workspace,
                     const std::optional<crdt::Change>& genesis) {
    // A URI is never a file name: a PostgreSQL one opens the shared workspace, any other is refused.
    if (workspace && crdt::looks_like_uri(workspace->string()))
        return open_shared(workspace->string(), genesis);
    std::optional<std::filesystem::path> path = workspace;
    if (!path) path = default_workspace_path();
    if (!path)
        return {nullptr,
                "no place for the workspace file: set XDG_DATA_HOME or HOME, or pass --workspace PATH"};
    if (path->empty()) return {nullptr, "the workspace path is empty"};

    if (vesk::Status made = make_parent_folder(*path); !made) return {nullptr, made.error().message};
    if (std::filesystem::is_directory(*path))
        return {nullptr, path->string() + " is a folder, not a workspace file"};

    auto store = crdt::Store::open(*path, genesis);
    if (!store) return {nullptr, store.error().message};
    return {std::make_unique<Workspace>(std::move(store).value()), {}};
}

crdt::Document* document_of(WorkspaceDocument* workspace) {
    auto* opened = dynamic_cast<Workspace*>(workspace);
    return opened ? &opened->document() : nullptr;
}

}  // namespace vesk_ui::persist
