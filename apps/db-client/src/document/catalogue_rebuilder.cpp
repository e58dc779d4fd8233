#include "document/catalogue_rebuilder.h"

#include <pthread.h>

#include <utility>

namespace db_client {

CatalogueRebuilder::CatalogueRebuilder() : CatalogueRebuilder(Options{}) {}

CatalogueRebuilder::CatalogueRebuilder(Options options)
    : options_(std::move(options)), state_(std::make_shared<CatalogueState>()) {}

CatalogueRebuilder::~CatalogueRebuilder() {
    {
        std::lock_guard guard(jobs_lock_);
        stopping_ = true;
        pending_.reset();
    }
    jobs_changed_.notify_all();
    if (builder_.joinable()) builder_.join();
}

CatalogueRefresh CatalogueRebuilder::refresh(const CatalogueInputs& inputs) {
    CatalogueSignature signature = catalogue_signature(inputs);
    if (signature_ == signature) return CatalogueRefresh::Unchanged;
    // A failed build is recorded and not retried until the inputs change: it would fail the same way.
    signature_ = std::move(signature);
    const std::uint64_t ticket = next_ticket_++;
    const std::size_t size = estimated_resource_count(inputs);

    // Small catalogues appear in the same frame. A big one, or replacing a big one (whose release alone
    // takes milliseconds), goes to the builder thread.
    if (size <= options_.inline_limit && published_size_ <= options_.inline_limit) {
        build_and_publish(ticket, CatalogueSnapshot::of(inputs));
        published_size_ = size;
        return CatalogueRefresh::Published;
    }
    published_size_ = size;
    {
        std::lock_guard guard(jobs_lock_);
        pending_ = Job{ticket, CatalogueSnapshot::of(inputs)};  // a job not started yet is superseded
        if (!builder_.joinable()) builder_ = std::thread([this] { run_builder(); });
    }
    jobs_changed_.notify_all();
    return CatalogueRefresh::Scheduled;
}

void CatalogueRebuilder::wait_until_published() {
    std::unique_lock guard(jobs_lock_);
    jobs_changed_.wait(guard, [this] { return (!pending_ && !building_) || stopping_; });
}

void CatalogueRebuilder::build_and_publish(std::uint64_t ticket, CatalogueSnapshot snapshot) {
    BuiltCatalogue built = build_resource_catalogue(std::move(snapshot));
    auto index = vesk_ui::search::SearchIndex::build(std::move(built.entries));
    if (!index) {
        state_->record_failure(index.error());
        return;
    }
    // The replaced catalogue is released here, after the swap, on this thread.
    state_->publish(ticket, std::make_shared<const BuiltCatalogue>(std::move(built)),
                    std::move(index).value());
}

void CatalogueRebuilder::run_builder() {
    pthread_setname_np(pthread_self(), "db-catalogue");
    std::unique_lock guard(jobs_lock_);
    while (true) {
        jobs_changed_.wait(guard, [this] { return pending_.has_value() || stopping_; });
        if (stopping_) return;
        std::optional<Job> job = std::exchange(pending_, std::nullopt);
        building_ = true;
        guard.unlock();
        build_and_publish(job->ticket, std::move(job->snapshot));
        job.reset();
        if (options_.on_published) options_.on_published();
        guard.lock();
        building_ = false;
        jobs_changed_.notify_all();
    }
}

}  // namespace db_client
