#pragma once
// The cleanup scanner's measurements.

#include <cstdint>
#include <filesystem>

namespace velloran_core::scanner {

// The allocated bytes of every regular file under `folder`; a file with several hard links in
// the tree counts once per link. What cannot be read counts 0; never fails.
uint64_t dir_size(const std::filesystem::path& folder);

}  // namespace velloran_core::scanner
