#pragma once
// The signature of the catalogue's inputs: when it equals the one of the last build, nothing is rebuilt.
// It is checked every frame, so it is made of generations, counters and identities rather than the text of
// every column: a check over 10,000 tables costs a few microseconds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/uuid.h"
#include "crdt/types.h"
#include "document/resource_catalogue.h"

namespace db_client {

/// What a rebuild depends on, in comparable form.
struct CatalogueSignature {
    /// Saved connections and queries change only with the document's heads.
    std::vector<crdt::ChangeId> document_heads;
    std::optional<Uuid> selected;
    bool connected = false;
    /// Ids, names, summaries, databases and flags of every listed connection (a handful, hashed whole).
    std::uint64_t connections = 0;
    std::uint64_t catalog_revision = 0;
    /// The catalogue's shape: the identity and length of its schema, table and column lists. A catalogue
    /// replaced by a newly loaded one gets new lists, so this changes even when the revision is not bumped.
    std::uint64_t catalog_shape = 0;
    /// Ids and names of the saved queries.
    std::uint64_t saved_queries = 0;
    std::optional<Uuid> result_connection;
    std::optional<std::uint64_t> result_generation;
    /// Connection, generation and position of every history entry (at most 20).
    std::uint64_t history = 0;
    bool sample_mode = false;

    friend bool operator==(const CatalogueSignature&, const CatalogueSignature&) = default;
};

/// The signature of `inputs`.
CatalogueSignature catalogue_signature(const CatalogueInputs& inputs);

}  // namespace db_client
