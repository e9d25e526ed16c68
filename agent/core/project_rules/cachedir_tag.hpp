#pragma once
// The project rules that the cleanup scan and the explorer share: a folder that declares itself a
// cache of regenerable output.

#include <filesystem>

namespace velloran_core::project_rules {

// Whether `folder` holds a valid cache-directory tag: a regular file "CACHEDIR.TAG" (not a
// symbolic link) that starts with the tag's signature line. Tools mark whole folders of
// regenerable output this way.
bool has_cachedir_tag(const std::filesystem::path& folder);

}  // namespace velloran_core::project_rules
