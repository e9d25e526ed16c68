/*
 * Maps the six wire words of VersionStatus to enum values by a linear search over a fixed table.
 * Matching is exact and case-sensitive, and any other text gives nothing.
 */
#include "records.hpp"

#include <array>
#include <utility>

namespace velloran {
namespace {

constexpr std::array<std::pair<VersionStatus, std::string_view>, 6> kVersionStatusWords = {{
    {VersionStatus::inUse, "in_use"},
    {VersionStatus::unreferenced, "unreferenced"},
    {VersionStatus::recentlyUsed, "recently_used"},
    {VersionStatus::missing, "missing"},
    {VersionStatus::shared, "shared"},
    {VersionStatus::unknown, "unknown"},
}};

}  // namespace

std::optional<VersionStatus> versionStatusFromRaw(std::string_view text) {
  for (const auto& [s, word] : kVersionStatusWords) {
    if (word == text) return s;
  }
  return std::nullopt;
}

}  // namespace velloran
