#pragma once
// The per-frame rebuild of the resource catalogue. Each frame the root passes its inputs; when their
// signature equals the last build's nothing happens. Otherwise the inputs are copied and the resources,
// search entries and search index are built (on the calling thread when the catalogue is small, else on the
// "db-catalogue" thread so the window never freezes) and published in one step.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "document/catalogue_signature.h"
#include "document/catalogue_state.h"
#include "document/resource_catalogue.h"

namespace db_client {

/// What one refresh did.
enum class CatalogueRefresh {
    /// The inputs did not change; the published catalogue stays as it is.
    Unchanged,
    /// Rebuilt and published before returning.
    Published,
    /// Handed to the builder thread; it publishes when done.
    Scheduled,
};

/// Keeps the catalogue in step with the inputs.
class CatalogueRebuilder {
  public:
    struct Options {
        /// Catalogues of at most this many resources are built on the calling thread.
        std::size_t inline_limit = 2'000;
        /// Called on the builder thread after it published (the root passes the window's wake).
        std::function<void()> on_published;
    };

    CatalogueRebuilder();
    explicit CatalogueRebuilder(Options options);
    /// Stops the builder thread (a build in progress finishes first).
    ~CatalogueRebuilder();
    CatalogueRebuilder(const CatalogueRebuilder&) = delete;
    CatalogueRebuilder& operator=(const CatalogueRebuilder&) = delete;

    /// Rebuilds when the inputs changed since the last rebuild. Call once per frame, after the document read.
    CatalogueRefresh refresh(const CatalogueInputs& inputs);
    /// Blocks until the builder thread has published everything handed to it.
    void wait_until_published();

    /// The shared published state (the search provider holds it weakly).
    const std::shared_ptr<CatalogueState>& state() const { return state_; }
    /// The last refresh failure: "Database search index refresh failed: " and the error's text.
    std::optional<std::string> failure() const { return state_->failure(); }

  private:
    struct Job {
        std::uint64_t ticket = 0;
        CatalogueSnapshot snapshot;
    };

    void build_and_publish(std::uint64_t ticket, CatalogueSnapshot snapshot);
    void run_builder();

    Options options_;
    std::shared_ptr<CatalogueState> state_;
    std::optional<CatalogueSignature> signature_;
    std::uint64_t next_ticket_ = 1;
    std::size_t published_size_ = 0;

    std::mutex jobs_lock_;
    std::condition_variable jobs_changed_;
    std::optional<Job> pending_;
    bool building_ = false;
    bool stopping_ = false;
    std::thread builder_;
};

}  // namespace db_client
