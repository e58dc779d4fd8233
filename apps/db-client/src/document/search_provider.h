#pragma once
// The "Database" search provider: answers the framework's search from the published resource catalogue.
// It holds the catalogue only weakly; once the application is gone it answers as an empty provider.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/catalogue_state.h"
#include "vesk_ui/search.h"

namespace db_client {

/// The application's search provider. Answers from any thread.
class DatabaseSearchProvider final : public vesk_ui::search::Provider {
  public:
    explicit DatabaseSearchProvider(std::weak_ptr<const CatalogueState> state);

    /// Always none.
    std::optional<std::string> property() const override;
    /// "Database".
    std::string name() const override;
    /// The number of published entries; none once the application is gone.
    std::optional<std::size_t> stats() const override;
    /// Whether `cursor` pages the published index; false once the application is gone.
    bool cursor_is_current(const vesk_ui::search::SearchCursor& cursor) const override;
    using vesk_ui::search::Provider::query;
    /// The first page of hits, at most `limit` capped at 256, without its cursor.
    std::vector<vesk_ui::search::SearchResult> query(std::string_view text, std::size_t limit) const override;
    /// A page of hits; an empty page once the application is gone.
    vesk::Expected<vesk_ui::search::SearchPage, vesk_ui::search::SearchCatalogError> query_page(
        std::string_view text, std::size_t offset, std::size_t limit,
        const std::optional<vesk_ui::search::SearchCursor>& cursor) const override;
    /// The resource named by `target` when it still offers the target's action; none otherwise.
    std::optional<vesk_actions::resource::Resource> resolve(
        const vesk_ui::search::SearchTarget& target) const override;

  private:
    std::weak_ptr<const CatalogueState> state_;
};

}  // namespace db_client
