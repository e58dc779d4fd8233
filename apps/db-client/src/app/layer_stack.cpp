/*
 * Classifies layers as modal or transient, keeps a LayerStack ordered by rank whenever a layer
 * opens, and gives the text that each kind of pending choice shows. open first drops any entry of
 * the same alternative and then inserts before the first entry with a lower variant index. Entries
 * therefore stay sorted by descending index from bottom to top, with at most one of each
 * alternative.
 */
#include "app/layer_stack.h"

#include <algorithm>

namespace db_client {

LayerKind layer_kind(const Layer& layer) {
    return std::visit(
        [](const auto& entry) {
            using T = std::decay_t<decltype(entry)>;
            // Only these three alternatives are transient; every other one is modal.
            if constexpr (std::is_same_v<T, layer::ShortcutList> || std::is_same_v<T, layer::Palette> ||
                          std::is_same_v<T, layer::SnippetsMenu>) {
                return LayerKind::Transient;
            } else {
                return LayerKind::Modal;
            }
        },
        layer);
}

void LayerStack::open(Layer layer) {
    // Removing first keeps one entry per alternative, so reopening a Card replaces its choice and
    // focus.
    std::erase_if(entries_, [&](const Layer& shown) { return shown.index() == layer.index(); });
    // A lower variant index ranks higher, so it sits nearer the end (the top).
    const auto above = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Layer& shown) { return shown.index() < layer.index(); });
    // For example, in [SnippetsMenu(7), Card(5)], opening Palette(6) finds Card as the first lower
    // index and gives [7, 6, 5]. When no entry ranks lower, the insert goes at the end (the top).
    entries_.insert(above, std::move(layer));
}

std::string choice_statement(const PendingChoice& choice) {
    return std::visit(
        [](const auto& waiting) -> std::string {
            using T = std::decay_t<decltype(waiting)>;
            if constexpr (std::is_same_v<T, choice::Statement>) {
                return waiting.sql;
            } else if constexpr (std::is_same_v<T, choice::Script>) {
                return waiting.text;
            } else if constexpr (std::is_same_v<T, choice::EndTransaction>) {
                // An ended transaction shows only the keyword for its direction.
                return waiting.commit ? "COMMIT" : "ROLLBACK";
            } else if constexpr (std::is_same_v<T, choice::DataPage>) {
                return waiting.sql;
            } else if constexpr (std::is_same_v<T, choice::PaletteAction>) {
                return waiting.resource;
            } else {
                // Any other alternative shows no statement text.
                return {};
            }
        },
        choice);
}

}  // namespace db_client
