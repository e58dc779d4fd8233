#include "document/catalogue_signature.h"

#include <string_view>

namespace db_client {

namespace {

// FNV-1a style mixing of the values fed to it; collisions only cost a missed rebuild of equal-looking inputs,
// and the inputs hashed here are short lists.
class Mixer {
  public:
    void add(std::string_view text) {
        for (unsigned char c : text) byte(c);
        byte(0xff);  // separates "ab","c" from "a","bc"
    }
    void add(std::uint64_t value) {
        hash_ ^= value;
        hash_ *= 0x100000001b3ull;
        hash_ ^= hash_ >> 29;
    }
    std::uint64_t value() const { return hash_; }

  private:
    void byte(unsigned char c) {
        hash_ ^= c;
        hash_ *= 0x100000001b3ull;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

std::uint64_t connections_hash(std::span<const ConnectionRecord> connections) {
    Mixer mixer;
    for (const ConnectionRecord& connection : connections) {
        mixer.add(connection.id.to_string());
        mixer.add(connection.name);
        mixer.add(connection_summary(connection));
        mixer.add(connection.database);
        mixer.add(std::uint64_t{connection.is_sample} | std::uint64_t{connection.live} << 1 |
                  static_cast<std::uint64_t>(connection.engine) << 2);
    }
    return mixer.value();
}

}  // namespace

CatalogueSignature catalogue_signature(const CatalogueInputs& inputs) {
    CatalogueSignature signature;
    signature.document_heads.assign(inputs.document_heads.begin(), inputs.document_heads.end());
    if (inputs.selected && *inputs.selected < inputs.connections.size()) {
        signature.selected = inputs.connections[*inputs.selected].id;
    }
    signature.connected = inputs.connected;
    signature.connections = connections_hash(inputs.connections);
    signature.catalog_revision = inputs.catalog_revision;
    signature.catalog_shape = inputs.catalog != nullptr ? catalog_shape(*inputs.catalog) : 0;

    Mixer saved;
    for (const doc::SavedQuery& query : inputs.saved_queries) {
        saved.add(query.id.to_string());
        saved.add(query.name);
        saved.add(query.sql);
    }
    signature.saved_queries = saved.value();

    if (inputs.result) {
        signature.result_connection = inputs.result->connection_id;
        signature.result_generation = inputs.result->generation;
    }
    Mixer history;
    for (const HistoryEntry& entry : inputs.history) {
        history.add(entry.connection_id.to_string());
        history.add(entry.result_generation);
    }
    signature.history = history.value();
    signature.sample_mode = inputs.sample_mode;
    return signature;
}

}  // namespace db_client
