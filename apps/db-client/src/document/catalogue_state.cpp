#include "document/catalogue_state.h"

#include <utility>

namespace db_client {

CatalogueState::CatalogueState() : catalogue_(std::make_shared<const BuiltCatalogue>()) {}

std::shared_ptr<const BuiltCatalogue> CatalogueState::publish(
    std::uint64_t ticket, std::shared_ptr<const BuiltCatalogue> catalogue,
    std::shared_ptr<const vesk_ui::search::SearchIndex> index) {
    std::unique_lock guard(lock_);
    if (ticket < published_ticket_) return catalogue;  // a newer build is already out
    published_ticket_ = ticket;
    // Resolving waits for the whole swap, so a hit found in the new index resolves against the new resources.
    search_.publish(std::move(index));
    failure_.reset();
    return std::exchange(catalogue_, std::move(catalogue));
}

void CatalogueState::record_failure(const vesk_ui::search::SearchCatalogError& error) {
    std::unique_lock guard(lock_);
    failure_ = std::string(kSearchRefreshFailedPrefix) + error.text();
}

std::optional<vesk_actions::resource::Resource> CatalogueState::find(std::string_view id) const {
    std::shared_lock guard(lock_);
    return catalogue_->find(id);
}

std::shared_ptr<const BuiltCatalogue> CatalogueState::catalogue() const {
    std::shared_lock guard(lock_);
    return catalogue_;
}

std::optional<std::string> CatalogueState::failure() const {
    std::shared_lock guard(lock_);
    return failure_;
}

}  // namespace db_client
