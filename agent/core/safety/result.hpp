#pragma once
// What the safety layer gives back: a value, or the error that says why there is none.

#include <utility>
#include <variant>

#include "error.hpp"

namespace velloran_core::safety {

template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(error::VelloranError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const error::VelloranError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, error::VelloranError> v_;
};

}  // namespace velloran_core::safety
