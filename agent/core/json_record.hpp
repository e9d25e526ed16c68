#pragma once
// Strict reading of JSON text into plain records: the folder-size cache file and the requests
// that arrive on standard input. Stricter than a plain JSON parse on purpose: a key given twice
// is an error (not "the last one wins"), numbers must have the exact kind of their field (no
// negative or fractional byte counts, null is not a flag), and nothing but white space may follow
// the value. Keys that a record does not know are skipped at every level, and a record may also
// be given as an array of its field values in field order. Every error names its line and column.
//
// Declaring a record:
//
//   struct Request { std::vector<std::string> paths; bool permanent = false; };
//   const json_record::Schema<Request> kRequest = json_record::Record<Request>("Request")
//       .field("paths", &Request::paths)               // required
//       .optional("permanent", &Request::permanent);   // keeps its initial value when absent
//   json_record::Result<Request> r = json_record::read(text, kRequest);
//
// Field types are deduced from the member: unsigned and signed integers of any width (range
// checked), bool, std::string, std::vector<E>, std::map / std::unordered_map from std::string to E,
// and std::optional<E>, which a JSON null leaves empty (tools write null for "not known").
// A member that is itself a record (or a list or map of records) takes its schema as the third
// argument. The JSON library stays inside json_record.cpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "result.hpp"

namespace velloran_core::json_record {

// Why and where a text could not be read.
struct ReadError {
  std::string problem;  // "missing field `paths`", "invalid type: null, expected a boolean", ...
  size_t line = 1;      // 1-based
  size_t column = 0;    // bytes of that line read up to and including the offending token
  // "{problem} at line {line} column {column}"
  std::string message() const;
  bool operator==(const ReadError&) const = default;
};

// A read record, or why there is none.
template <class T>
using Result = velloran_core::Result<T, ReadError>;

namespace detail {

enum class Kind : uint8_t { unsigned_number, signed_number, flag, text, list, map, record, optional };

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Field {
  std::string key;
  NodePtr node;
  std::function<void*(void*)> member;  // the record object to this field's storage
  bool required = true;
};

// One value's schema, with type-erased access to the C++ object it fills.
struct Node {
  Kind kind = Kind::text;
  std::string expected;  // how messages name what was expected: "u64", "a boolean", "struct X"
  uint64_t max_unsigned = 0;
  int64_t min_signed = 0;
  int64_t max_signed = 0;
  void (*set_unsigned)(void*, uint64_t) = nullptr;
  void (*set_signed)(void*, int64_t) = nullptr;
  void (*set_flag)(void*, bool) = nullptr;
  void (*set_text)(void*, std::string&&) = nullptr;
  NodePtr element;                                    // list and map
  std::function<void*(void*)> append;                 // list: storage of a new last element
  std::function<void*(void*, std::string&&)> insert;  // map: storage of a new entry, null when the key is taken
  std::function<void*(void*)> emplace;                // optional: storage of its now present value
  std::string record_name;
  std::vector<Field> fields;
  size_t min_elements = 0;  // array form: every field up to the last required one
};

std::optional<ReadError> read_into(std::string_view text, const Node& root, void* target);
// "u64", "i32", ...: how messages name an integer field.
std::string integer_name(bool is_signed, size_t bits);

template <class T>
struct is_vector : std::false_type {};
template <class E, class A>
struct is_vector<std::vector<E, A>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class E>
struct is_optional<std::optional<E>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class E, class C, class A>
struct is_string_map<std::map<std::string, E, C, A>> : std::true_type {};
template <class E, class H, class Q, class A>
struct is_string_map<std::unordered_map<std::string, E, H, Q, A>> : std::true_type {};

}  // namespace detail

// The schema of values of type T.
template <class T>
class Schema {
 public:
  explicit Schema(detail::NodePtr node) : node_(std::move(node)) {}
  const detail::Node& node() const { return *node_; }
  const detail::NodePtr& shared() const { return node_; }

 private:
  detail::NodePtr node_;
};

template <class E>
Schema<std::vector<E>> list(Schema<E> element);
template <class M>
Schema<M> map(Schema<typename M::mapped_type> element);
template <class E>
Schema<std::optional<E>> optional_of(Schema<E> element);

// The schema of a plain value: a number, a flag, a text, or a list or map of such.
template <class T>
Schema<T> value() {
  auto n = std::make_shared<detail::Node>();
  if constexpr (std::is_same_v<T, bool>) {
    n->kind = detail::Kind::flag;
    n->expected = "a boolean";
    n->set_flag = [](void* t, bool v) { *static_cast<T*>(t) = v; };
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    n->kind = detail::Kind::unsigned_number;
    n->expected = detail::integer_name(false, sizeof(T) * 8);
    n->max_unsigned = std::numeric_limits<T>::max();
    n->set_unsigned = [](void* t, uint64_t v) { *static_cast<T*>(t) = static_cast<T>(v); };
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    n->kind = detail::Kind::signed_number;
    n->expected = detail::integer_name(true, sizeof(T) * 8);
    n->min_signed = std::numeric_limits<T>::min();
    n->max_signed = std::numeric_limits<T>::max();
    n->set_signed = [](void* t, int64_t v) { *static_cast<T*>(t) = static_cast<T>(v); };
  } else if constexpr (std::is_same_v<T, std::string>) {
    n->kind = detail::Kind::text;
    n->expected = "a string";
    n->set_text = [](void* t, std::string&& v) { *static_cast<T*>(t) = std::move(v); };
  } else if constexpr (detail::is_vector<T>::value) {
    return list(value<typename T::value_type>());
  } else if constexpr (detail::is_string_map<T>::value) {
    return map<T>(value<typename T::mapped_type>());
  } else if constexpr (detail::is_optional<T>::value) {
    return optional_of(value<typename T::value_type>());
  } else {
    static_assert(sizeof(T) == 0, "a record member needs its schema given explicitly");
  }
  return Schema<T>(std::move(n));
}

// A JSON array whose elements are read with `element`.
template <class E>
Schema<std::vector<E>> list(Schema<E> element) {
  auto n = std::make_shared<detail::Node>();
  n->kind = detail::Kind::list;
  n->expected = "a sequence";
  n->element = element.shared();
  n->append = [](void* t) -> void* {
    auto& v = *static_cast<std::vector<E>*>(t);
    v.emplace_back();
    return &v.back();
  };
  return Schema<std::vector<E>>(std::move(n));
}

// A JSON object with free keys (a std::map or std::unordered_map from text); a key given twice
// is an error.
template <class M>
Schema<M> map(Schema<typename M::mapped_type> element) {
  static_assert(detail::is_string_map<M>::value, "a map is keyed by std::string");
  auto n = std::make_shared<detail::Node>();
  n->kind = detail::Kind::map;
  n->expected = "a map";
  n->element = element.shared();
  n->insert = [](void* t, std::string&& key) -> void* {
    auto [it, inserted] = static_cast<M*>(t)->try_emplace(std::move(key));
    return inserted ? &it->second : nullptr;
  };
  return Schema<M>(std::move(n));
}

// A value that may be null: null leaves it empty, anything else is read with `element`.
template <class E>
Schema<std::optional<E>> optional_of(Schema<E> element) {
  auto n = std::make_shared<detail::Node>();
  n->kind = detail::Kind::optional;
  n->expected = "option";
  n->element = element.shared();
  n->emplace = [](void* t) -> void* { return &static_cast<std::optional<E>*>(t)->emplace(); };
  return Schema<std::optional<E>>(std::move(n));
}

// A record with named fields: a JSON object, or an array of the field values in field order.
template <class T>
class Record {
 public:
  explicit Record(std::string name) : node_(std::make_shared<detail::Node>()) {
    node_->kind = detail::Kind::record;
    node_->record_name = name;
    node_->expected = "struct " + name;
  }

  // A field that must be present.
  template <class M>
  Record& field(std::string key, M T::*member) {
    return add(std::move(key), member, value<M>(), true);
  }
  template <class M>
  Record& field(std::string key, M T::*member, Schema<M> schema) {
    return add(std::move(key), member, std::move(schema), true);
  }
  // A field that may be left out (in array form: only from the end); it then keeps the value
  // the record was constructed with.
  template <class M>
  Record& optional(std::string key, M T::*member) {
    return add(std::move(key), member, value<M>(), false);
  }
  template <class M>
  Record& optional(std::string key, M T::*member, Schema<M> schema) {
    return add(std::move(key), member, std::move(schema), false);
  }

  Schema<T> schema() const { return Schema<T>(node_); }
  operator Schema<T>() const { return schema(); }

 private:
  template <class M>
  Record& add(std::string key, M T::*member, Schema<M> schema, bool required) {
    detail::Field f;
    f.key = std::move(key);
    f.node = schema.shared();
    f.member = [member](void* record) -> void* { return &(static_cast<T*>(record)->*member); };
    f.required = required;
    node_->fields.push_back(std::move(f));
    if (required) node_->min_elements = node_->fields.size();
    return *this;
  }

  std::shared_ptr<detail::Node> node_;
};

// Reads `text` as exactly one value of the schema, with only white space around it.
template <class T>
Result<T> read(std::string_view text, const Schema<T>& schema) {
  T out{};
  if (auto error = detail::read_into(text, schema.node(), &out)) return Result<T>(std::move(*error));
  return Result<T>(std::move(out));
}

}  // namespace velloran_core::json_record
