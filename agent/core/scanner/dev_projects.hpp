#pragma once
// Build artefacts of the user's software projects.

#include <filesystem>

namespace velloran_core::dev_projects {

// Whether `folder` holds a valid cache-directory tag: a regular file "CACHEDIR.TAG" (not a
// symbolic link) that starts with the tag's signature line. Tools mark whole folders of
// regenerable output this way.
bool has_cachedir_tag(const std::filesystem::path& folder);

}  // namespace velloran_core::dev_projects
