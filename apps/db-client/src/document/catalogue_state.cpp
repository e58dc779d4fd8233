#include "document/catalogue_state.h"

#include <utility>

namespace db_client {

CatalogueState::CatalogueState() : resources_(std::make_shared<const ResourceMap>()) {}

std::shared_ptr<const ResourceMap> CatalogueState::publish(
    std::uint64_t ticket, std::shared_ptr<const ResourceMap> resources,
    std::shared_ptr<const vesk_ui::search::SearchIndex> index) {
    std::unique_lock guard(lock_);
    if (ticket < published_ticket_) return resources;  // a newer build is already out
    published_ticket_ = ticket;
    // Resolving waits for the whole swap, so a hit found in the new index resolves against the new resources.
    search_.publish(std::move(index));
    failure_.reset();
    return std::exchange(resources_, std::move(resources));
}

void CatalogueState::record_failure(const vesk_ui::search::SearchCatalogError& error) {
    std::unique_lock guard(lock_);
    failure_ = std::string(kSearchRefreshFailedPrefix) + error.text();
}

std::optional<vesk_actions::resource::Resource> CatalogueState::find(std::string_view id) const {
    std::shared_lock guard(lock_);
    const auto found = resources_->find(std::string(id));
    if (found == resources_->end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<const ResourceMap> CatalogueState::resources() const {
    std::shared_lock guard(lock_);
    return resources_;
}

std::optional<std::string> CatalogueState::failure() const {
    std::shared_lock guard(lock_);
    return failure_;
}

}  // namespace db_client
