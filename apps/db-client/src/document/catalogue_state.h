#pragma once
// The published catalogue, shared between the UI thread (which rebuilds it), the builder thread (which
// publishes) and the search provider (which queries and resolves from any thread).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "document/resource_catalogue.h"
#include "vesk_actions/resource.h"
#include "vesk_ui/search.h"

namespace db_client {

/// The resources and search index of the last published build, and the last refresh failure.
class CatalogueState {
  public:
    CatalogueState();

    /// Replaces resources and index in one step, unless a build requested later was published already
    /// (`ticket` orders the builds). Returns the replaced catalogue, for the caller to release outside the
    /// lock.
    std::shared_ptr<const BuiltCatalogue> publish(std::uint64_t ticket,
                                                  std::shared_ptr<const BuiltCatalogue> catalogue,
                                                  std::shared_ptr<const vesk_ui::search::SearchIndex> index);
    /// Records a failed refresh: the prefix "Database search index refresh failed: " and the error's text.
    void record_failure(const vesk_ui::search::SearchCatalogError& error);

    /// The resource with this id, copied out.
    std::optional<vesk_actions::resource::Resource> find(std::string_view id) const;
    /// The published catalogue (shared; stays valid after a later publish).
    std::shared_ptr<const BuiltCatalogue> catalogue() const;
    /// The search catalogue the provider queries.
    const vesk_ui::search::SearchCatalog& search() const { return search_; }
    /// The last refresh failure, or nothing after a successful publish.
    std::optional<std::string> failure() const;

  private:
    vesk_ui::search::SearchCatalog search_;
    mutable std::shared_mutex lock_;
    std::shared_ptr<const BuiltCatalogue> catalogue_;
    std::uint64_t published_ticket_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace db_client
