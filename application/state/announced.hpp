#pragma once
// The value a feature state shows its pages, changed a field at a time and announced once per
// change: a flow assigns the fields that one event or one operation changes, then the state
// emits its one changed() signal when any of them took a new value. Assigning a field the
// value it already holds changes nothing and announces nothing; an edit in place always counts
// as a change.

#include <type_traits>
#include <utility>

namespace velloran {

template <class Value>
class Announced {
 public:
  const Value& get() const { return value_; }

  template <class T>
  void set(T Value::*field, std::type_identity_t<T> value) {
    T& current = value_.*field;
    if (current == value) return;
    current = std::move(value);
    changed_ = true;
  }

  // For a change in place (an item appended, one removed).
  Value& edit() {
    changed_ = true;
    return value_;
  }

  // For what no reader can see (room reserved ahead of a stream): no change.
  Value& untracked() { return value_; }

  // Whether anything changed since the last call.
  bool takeChange() { return std::exchange(changed_, false); }

 private:
  Value value_{};
  bool changed_ = false;
};

}  // namespace velloran
