#pragma once
// The strict field readers behind the record, event and history readers. Internal: it pulls
// in nlohmann/json.hpp, so only those .cpp files include it, never a header.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "record_reading.hpp"
#include "records.hpp"

namespace velloran::json_fields {

using nlohmann::json;

// One JSON value read as one field type; false when the value does not qualify.
inline bool read(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

inline bool read(const json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

// Only whole numbers: the parser keeps every number with a fraction or an exponent, and every
// integer beyond 64 bits, as a floating-point value, which no integer field accepts.
inline bool read(const json& value, uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<uint64_t>();
    return true;
  }
  if (value.is_number_integer() && value.get<int64_t>() == 0) {  // "-0"
    out = 0;
    return true;
  }
  return false;
}

inline bool read(const json& value, int64_t& out) {
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<int64_t>();
    return true;
  }
  return false;
}

inline bool read(const json& value, VersionStatus& out) {
  if (!value.is_string()) return false;
  const auto status = versionStatusFromRaw(value.get_ref<const std::string&>());
  if (!status) return false;
  out = *status;
  return true;
}

template <class Element>
bool read(const json& value, std::vector<Element>& out);

template <class Record>
bool read(const json& value, Record& out) {
  auto record = readRecord<Record>(value);
  if (!record) return false;
  out = std::move(*record);
  return true;
}

template <class Element>
bool read(const json& value, std::vector<Element>& out) {
  if (!value.is_array()) return false;
  std::vector<Element> elements;
  elements.reserve(value.size());
  for (const json& element : value) {
    Element e{};
    if (!read(element, e)) return false;
    elements.push_back(std::move(e));
  }
  out = std::move(elements);
  return true;
}

// The fields of one JSON object. Every reader records a failure instead of returning early,
// so a record reads all its fields and asks ok() once at the end.
class Fields {
 public:
  explicit Fields(const json& object) : object_(object), ok_(object.is_object()) {}

  bool ok() const { return ok_; }

  // Present, not null and of the field's type.
  template <class T>
  T required(const char* key) {
    T out{};
    const json* value = find(key);
    if (value == nullptr || !read(*value, out)) ok_ = false;
    return out;
  }

  // Absent or null gives no value; anything else must be of the field's type.
  template <class T>
  std::optional<T> optional(const char* key) {
    const json* value = find(key);
    if (value == nullptr) return std::nullopt;
    T out{};
    if (!read(*value, out)) {
      ok_ = false;
      return std::nullopt;
    }
    return out;
  }

  // Absent or null gives the type's zero (0 or false).
  template <class T>
  T orZero(const char* key) {
    return optional<T>(key).value_or(T{});
  }

 private:
  const json* find(const char* key) const {
    if (!ok_) return nullptr;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  const json& object_;
  bool ok_;
};

}  // namespace velloran::json_fields
