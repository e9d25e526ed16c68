/*
 * Parses a size-capped regular file into a libplist tree and keeps its root dictionary, which the
 * Free deleter releases when the Dictionary goes. Both lookups read items straight from that tree
 * and copy out string values through one shared type check.
 */
#include "property_list.hpp"

#include <plist/plist.h>

#include "files.hpp"

namespace velloran_core::property_list {

void Dictionary::Free::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

std::optional<Dictionary> Dictionary::read(const std::filesystem::path& file) {
  const auto data = files::read_regular_file(file, kMaxBytes);
  if (!data || data->empty()) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &raw);
  // Wrapping the node before the type test lets the deleter free a parsed non-dictionary top level
  // when nullopt is returned.
  Dictionary dict(raw);
  if (raw == nullptr || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;
  return dict;
}

namespace {

std::optional<std::string> string_value(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* value = plist_get_string_ptr(node, &length);
  if (value == nullptr) return std::nullopt;
  // Copies the reported length, so the string no longer depends on the node the dictionary frees.
  return std::string(value, static_cast<size_t>(length));
}

}  // namespace

std::optional<std::string> Dictionary::text(const char* key) const {
  return string_value(plist_dict_get_item(static_cast<plist_t>(root_.get()), key));
}

std::optional<std::string> Dictionary::first_text_in_array(const char* key) const {
  const plist_t array = plist_dict_get_item(static_cast<plist_t>(root_.get()), key);
  if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY || plist_array_get_size(array) == 0) {
    return std::nullopt;
  }
  // Only element 0 is examined; a non-string first element gives nullopt even if later ones are
  // strings.
  return string_value(plist_array_get_item(array, 0));
}

}  // namespace velloran_core::property_list
