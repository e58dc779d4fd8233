#pragma once
// A value or an error, for failures that are expected and handled by the caller. Header-only and
// free of other dependencies, so every library (the document store, the database layer) can share it.

#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vesk {

/// Why an operation failed; the message is meant for the user, logs and error texts.
struct Error {
    std::string message;
    /// Where in its input the operation failed, in characters from the input's start, when it knows.
    std::optional<std::size_t> position{};
};

/// Holds either a value of T or an error of E. Never throws.
template <class T, class E = Error>
class Expected {
  public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    /// True when a value is held.
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok() && "value() of a failed Expected");
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok() && "value() of a failed Expected");
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok() && "value() of a failed Expected");
        return std::get<0>(std::move(state_));
    }
    const E& error() const {
        assert(!ok() && "error() of a successful Expected");
        return std::get<1>(state_);
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

  private:
    std::variant<T, E> state_;
};

/// Success without a value, or an error.
template <class E>
class Expected<void, E> {
  public:
    Expected() = default;
    Expected(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(failed_ && "error() of a successful Expected");
        return error_;
    }

  private:
    E error_{};
    bool failed_ = false;
};

/// The result of an operation that yields a value.
template <class T>
using Result = Expected<T, Error>;
/// The result of an operation that yields nothing.
using Status = Expected<void, Error>;

}  // namespace vesk
