#pragma once
// Arguments given to an action's payload builder, e.g. the text a user typed into its parameter field.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_actions::params {

/// Named text arguments.
class ActionArgs {
  public:
    /// Sets argument `name` to `value`; returns *this for chaining.
    ActionArgs& set_text(std::string name, std::string value);
    /// The argument `name`, or nullopt when it was not given.
    std::optional<std::string> text(std::string_view name) const;

  private:
    std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace vesk_actions::params
