#pragma once
// The resource catalogue: what the client can act on (saved connections, the selected connection's database,
// schemas, tables, views, columns, the current result, the transaction, the local history and the saved
// queries), each resource with its action specs and its search entry. Every payload is bound when the
// catalogue is built, so choosing an action needs no further input except a declared text parameter.
//
// Built from plain inputs the root widget fills from its state, so it runs on any thread and in tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/uuid.h"
#include "db/catalog.h"
#include "db/catalog_names.h"
#include "db/connection_record.h"
#include "db/session.h"
#include "document/doc.h"
#include "vesk_actions/resource.h"
#include "vesk_ui/search.h"

namespace db_client {

/// The provider name on every search entry of the catalogue.
inline constexpr std::string_view kDatabaseProviderName = "Database";
/// What a failed publish of the search index is recorded as, followed by the catalogue error's text.
inline constexpr std::string_view kSearchRefreshFailedPrefix = "Database search index refresh failed: ";

/// The current query result as the catalogue offers it.
struct CurrentResult {
    Uuid connection_id;
    std::uint64_t generation = 0;
    /// The result's summary line (row count and timing).
    std::string summary;
    friend bool operator==(const CurrentResult&, const CurrentResult&) = default;
};

/// The state the catalogue is derived from, as views into the root's own state (nothing is copied until a
/// rebuild is due). The views must stay valid for the duration of the call they are passed to.
struct CatalogueInputs {
    /// The workspace document's heads (saved connections and queries change only with them).
    std::span<const crdt::ChangeId> document_heads;
    /// The listed connections (the document's, or the in-memory list in sample mode).
    std::span<const ConnectionRecord> connections;
    /// Index of the selected connection in `connections`, if any.
    std::optional<std::size_t> selected;
    /// True when the selected connection has an open session.
    bool connected = false;
    /// The selected connection's loaded catalogue.
    const Catalog* catalog = nullptr;
    /// The names of `catalog` as the worker packed them when it loaded it. Used while its shape still matches
    /// `catalog`; otherwise (absent, or the catalogue changed since) the names are copied from `catalog`.
    std::shared_ptr<const CatalogNames> catalog_names;
    /// Bumped by the owner whenever it replaces or edits `catalog` in place. Replacing the catalogue is also
    /// noticed without it (see `CatalogueSignature`).
    std::uint64_t catalog_revision = 0;
    /// The current query result, when one exists.
    std::optional<CurrentResult> result;
    /// This process's query history, oldest first (all connections).
    std::span<const HistoryEntry> history;
    /// The document's saved queries.
    std::span<const doc::SavedQuery> saved_queries;
    /// True in sample mode: connection changes bypass the document, so only "connect" is offered.
    bool sample_mode = false;
};

/// An owning copy of the inputs, for a build on another thread.
struct CatalogueSnapshot {
    std::vector<ConnectionRecord> connections;
    std::optional<std::size_t> selected;
    bool connected = false;
    /// Never null.
    std::shared_ptr<const CatalogNames> catalog;
    std::optional<CurrentResult> result;
    std::vector<HistoryEntry> history;
    std::vector<doc::SavedQuery> saved_queries;
    bool sample_mode = false;

    /// Copies what a build reads (sharing the packed names when they are current); passwords are left out.
    static CatalogueSnapshot of(const CatalogueInputs& inputs);
};

/// Resources by id.
using ResourceMap = std::unordered_map<std::string, vesk_actions::resource::Resource>;

/// One built catalogue: the resources by id and their search entries in build order.
///
/// Tables, views and columns (nearly all of a big catalogue) are not held as resources: they are made from
/// the kept schema catalogue when asked for, which keeps a rebuild of 210,000 of them to one search entry
/// each.
struct BuiltCatalogue {
    /// Every resource but the tables, views and columns.
    ResourceMap resources;
    /// The UUID text of the connection `catalog` belongs to (empty without a selected connection).
    std::string catalog_connection;
    /// Never null.
    std::shared_ptr<const CatalogNames> catalog = std::make_shared<const CatalogNames>();
    vesk_ui::search::SearchEntryList entries;

    /// The resource with this id, made on demand for tables, views and columns.
    std::optional<vesk_actions::resource::Resource> find(std::string_view id) const;
    /// Every resource, tables, views and columns included.
    std::vector<vesk_actions::resource::Resource> all() const;
};

/// Builds every resource and search entry of the catalogue from `snapshot` (its catalogue is moved in).
BuiltCatalogue build_resource_catalogue(CatalogueSnapshot snapshot);

/// The number of resources a build of `inputs` makes, without making them (to choose where to build).
std::size_t estimated_resource_count(const CatalogueInputs& inputs);

/// The workspace resource "database" with "Run SQL" (unavailable unless connected) and, when `editor_sql`
/// holds non-blank text, "Save current query" capturing that text. Built on request, never searched.
vesk_actions::resource::Resource workspace_resource(const std::optional<Uuid>& selected_connection,
                                                    bool connected, std::string_view editor_sql);

}  // namespace db_client
