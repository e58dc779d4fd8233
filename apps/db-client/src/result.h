#pragma once
// Expected failures travel as values: a Result holds either a value or a failure text.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace db_client {

/// A failure text, shown to the user unchanged.
struct Failure {
    std::string message;
};

/// Either a value or a Failure; never throws.
template <class T>
class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(std::move(state_));
    }
    const std::string& error() const {
        assert(!ok() && "error() of a successful Result");
        return std::get<1>(state_).message;
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

  private:
    std::variant<T, Failure> state_;
};

}  // namespace db_client
