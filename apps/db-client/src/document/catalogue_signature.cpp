/*
 * Builds the comparable signature of the catalogue inputs. Document heads, selection, flags,
 * revision and shape are copied as they are. Connections, saved queries and history are each
 * folded with a HashMixer into one 64-bit value, so comparing two signatures costs the same
 * whatever the list lengths.
 */
#include "document/catalogue_signature.h"

#include <string_view>

#include "common/hash_mixer.h"

namespace db_client {

namespace {

std::uint64_t connections_hash(std::span<const ConnectionRecord> connections) {
    HashMixer mixer;
    for (const ConnectionRecord& connection : connections) {
        mixer.add(connection.id.to_string());
        mixer.add(connection.name);
        mixer.add(connection_summary(connection));
        mixer.add(connection.database);
        // Packs the flags into one number: bit 0 is is_sample, bit 1 is live, and the engine's
        // value starts at bit 2. For example, a sample connection that is not live, with engine
        // value 3, gives 1 | 0 | 12 = 13.
        mixer.add(std::uint64_t{connection.is_sample} | std::uint64_t{connection.live} << 1 |
                  static_cast<std::uint64_t>(connection.engine) << 2);
    }
    return mixer.value();
}

}  // namespace

CatalogueSignature catalogue_signature(const CatalogueInputs& inputs) {
    CatalogueSignature signature;
    signature.document_heads.assign(inputs.document_heads.begin(), inputs.document_heads.end());
    // An index past the end of the list leaves selected empty instead of reading out of range.
    if (inputs.selected && *inputs.selected < inputs.connections.size()) {
        signature.selected = inputs.connections[*inputs.selected].id;
    }
    signature.connected = inputs.connected;
    signature.connections = connections_hash(inputs.connections);
    signature.catalog_revision = inputs.catalog_revision;
    // Without a catalog the shape is 0.
    signature.catalog_shape = inputs.catalog != nullptr ? catalog_shape(*inputs.catalog) : 0;

    HashMixer saved;
    // Each query's id, name and SQL feed the hash, so an edit to any of them changes the
    // signature.
    for (const doc::SavedQuery& query : inputs.saved_queries) {
        saved.add(query.id.to_string());
        saved.add(query.name);
        saved.add(query.sql);
    }
    signature.saved_queries = saved.value();

    // Without a result both result fields stay empty.
    if (inputs.result) {
        signature.result_connection = inputs.result->connection_id;
        signature.result_generation = inputs.result->generation;
    }
    HashMixer history;
    for (const HistoryEntry& entry : inputs.history) {
        history.add(entry.connection_id.to_string());
        history.add(entry.result_generation);
    }
    signature.history = history.value();
    signature.sample_mode = inputs.sample_mode;
    return signature;
}

}  // namespace db_client
