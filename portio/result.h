#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zunova {

// Why an operation was refused, as a sentence for the user. Converts to any Result, so that
// a function returns Failure{text} whatever its value type.
struct Failure {
    std::string error;
};

// What opening a port, making a player or reading its files gives back: the value, or the
// sentence that says why there is none. One shape for every such call, so that a caller
// always tests it the same way and always finds the text in the same place.
template <typename T>
class [[nodiscard]] Result {
public:
    // Not from nullptr: a refusal always says why, so a null pointer is never a value.
    template <typename U = T>
        requires(std::constructible_from<T, U &&> && !std::same_as<std::remove_cvref_t<U>, std::nullptr_t>)
    Result(U&& value) : value_(std::in_place, std::forward<U>(value)) {}
    Result(Failure failure) : error_(std::move(failure.error)) {}

    explicit operator bool() const { return value_.has_value(); }

    // The value. Asking a refusal for one is a fault of the caller: it throws
    // std::bad_optional_access rather than reading what is not there.
    T& operator*() & { return value_.value(); }
    const T& operator*() const& { return value_.value(); }
    T&& operator*() && { return std::move(value_).value(); }
    T* operator->() { return &value_.value(); }
    const T* operator->() const { return &value_.value(); }

    // True when there is a value and it equals value.
    bool operator==(const T& value) const
        requires std::equality_comparable<T>
    {
        return value_ && *value_ == value;
    }

    // Why there is no value; empty when there is one.
    const std::string& Error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

// An operation that gives nothing back but may be refused.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.error)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    const std::string& Error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace zunova
