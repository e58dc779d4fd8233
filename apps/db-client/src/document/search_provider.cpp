/*
 * Answers the framework's search calls from a CatalogueState held only through a weak pointer,
 * locking it afresh on every call so that the state stays alive until the call returns. Once the
 * state is gone, each call answers as an empty provider: no stats, no current cursor, an empty
 * page and no resource.
 */
#include "document/search_provider.h"

#include <algorithm>
#include <utility>

#include "document/resource_catalogue.h"

namespace db_client {

using vesk_ui::search::SearchCatalogError;
using vesk_ui::search::SearchCursor;
using vesk_ui::search::SearchPage;
using vesk_ui::search::SearchResult;

DatabaseSearchProvider::DatabaseSearchProvider(std::weak_ptr<const CatalogueState> state)
    : state_(std::move(state)) {}

std::optional<std::string> DatabaseSearchProvider::property() const {
    return std::nullopt;
}

std::string DatabaseSearchProvider::name() const {
    return std::string(kDatabaseProviderName);
}

std::optional<std::size_t> DatabaseSearchProvider::stats() const {
    const auto state = state_.lock();
    if (!state) return std::nullopt;
    return state->search().stats().entry_count;
}

bool DatabaseSearchProvider::cursor_is_current(const SearchCursor& cursor) const {
    const auto state = state_.lock();
    return state && state->search().cursor_is_current(cursor);
}

std::vector<SearchResult> DatabaseSearchProvider::query(std::string_view text, std::size_t limit) const {
    // The kMaxLimit cap applies only here, because query_page passes its limit through unchanged.
    // A failed page yields an empty list instead of the error, and the page's cursor is dropped.
    auto page = query_page(text, 0, std::min(limit, kMaxLimit), std::nullopt);
    if (!page) return {};
    return std::move(page).value().results;
}

vesk::Expected<SearchPage, SearchCatalogError> DatabaseSearchProvider::query_page(
    std::string_view text, std::size_t offset, std::size_t limit,
    const std::optional<SearchCursor>& cursor) const {
    const auto state = state_.lock();
    // This is an empty page, not an error, so callers see no hits instead of a failure.
    if (!state) return SearchPage{};
    return state->search().query_page(text, offset, limit, cursor);
}

std::optional<vesk_actions::resource::Resource> DatabaseSearchProvider::resolve(
    const vesk_ui::search::SearchTarget& target) const {
    const auto state = state_.lock();
    if (!state) return std::nullopt;
    std::optional<vesk_actions::resource::Resource> resource = state->find(target.resource_id);
    // A hit's resource may have been rebuilt without the action the hit named. Such a target
    // resolves to none instead of to a resource that cannot run the action.
    if (!resource || resource->find(target.action_id) == nullptr) return std::nullopt;
    return resource;
}

}  // namespace db_client
