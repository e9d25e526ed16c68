#pragma once
// Demonstration mode (VELLORAN_MOCK): a scan and a browse show fixed sample content instead of
// running the agent, so that every run (and every screenshot) shows the same thing. No
// removal starts the agent there: the clean, the Trash and the explorer show their outcome on
// the samples they show and keep the history in memory; the developer tools' inventory and the
// installed applications are read for real, so a removal or an uninstall there fails with the
// client's reason and the item stays listed.

#include <cstdint>
#include <string>
#include <vector>

#include "records.hpp"

namespace velloran {

// VELLORAN_MOCK is present in the environment (any value, an empty one too).
bool demonstrationMode();

// What the explorer shows of a folder in demonstration mode: the home folder, its Projects and
// .cache folders have listings of their own, every other folder shows a web project's.
struct SampleListing {
  std::vector<BrowseEntry> entries;
  std::vector<BrowseFile> topFiles;
  uint64_t totalBytes = 0;
};
SampleListing sampleListing(const std::string& path);

}  // namespace velloran
