#pragma once
// Reading the property lists the agent consults (bundle Info.plist files, Xcode's info.plist),
// in XML or binary form, through one careful path: only regular files, never more than a
// property list can reasonably be.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_core::property_list {

// Property lists are a few kilobytes; anything far larger is not read (the reader takes the
// length as 32 bits and reading it whole would only cost memory).
inline constexpr size_t kMaxBytes = 16u << 20;

// The top-level dictionary of a property list file.
class Dictionary {
 public:
  // Absent when the file cannot be read, is not a property list or its top level is no
  // dictionary.
  static std::optional<Dictionary> read(const std::filesystem::path& file);

  // The text member `key` as the file's bytes; absent when missing or not a text.
  std::optional<std::string> text(const char* key) const;
  // The first element of the array member `key` when the array is not empty and that element
  // is a text; absent otherwise.
  std::optional<std::string> first_text_in_array(const char* key) const;

 private:
  struct Free {
    void operator()(void* node) const;
  };
  explicit Dictionary(void* root) : root_(root) {}
  std::unique_ptr<void, Free> root_;
};

}  // namespace velloran_core::property_list
