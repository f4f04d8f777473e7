#pragma once

#include <optional>
#include <utility>

// What a parser of the unit's bytes gives: the value, or why there is none.
// Bad bytes from a unit are an answer, not an exception.
template <class T>
class Parsed {
  public:
    Parsed(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
    static Parsed Refused(const char* reason) { return Parsed(reason); }

    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    // Why there is no value; empty when there is one.
    const char* Reason() const { return reason_; }

  private:
    explicit Parsed(const char* reason) : reason_(reason) {}

    std::optional<T> value_;
    const char* reason_ = "";
};
