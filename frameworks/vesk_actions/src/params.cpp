/*
 * Stores named text arguments in a map whose transparent comparator lets text() look up a
 * string_view without building a string.
 */
#include "vesk_actions/params.h"

namespace vesk_actions::params {

ActionArgs& ActionArgs::set_text(std::string name, std::string value) {
    texts_.insert_or_assign(std::move(name), std::move(value));
    return *this;
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
    const auto it = texts_.find(name);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vesk_actions::params
