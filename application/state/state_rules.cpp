/*
 * Pure rules for the state: purgeable space, schedule periods and due checks, staleness,
 * saturating sums and path comparisons. Each works only on its arguments, so the functions can be
 * called in any order.
 */
#include "state_rules.hpp"

#include <limits>
#include <string_view>
#include <vector>

namespace velloran::state_rules {

uint64_t purgeableBytes(const std::optional<platform::VolumeCapacities>& capacities) {
  if (!capacities || !capacities->availableForImportantUsage || !capacities->available) return 0;
  const int64_t important = *capacities->availableForImportantUsage;
  const int64_t available = *capacities->available;
  // Equal capacities also give 0. For example, 50 GB important against 30 GB available gives 20
  // GB.
  if (available >= important) return 0;
  // In unsigned arithmetic, so that even the widest gap between the two cannot overflow.
  return static_cast<uint64_t>(important) - static_cast<uint64_t>(available);
}

std::optional<double> schedulePeriod(const std::optional<std::string>& schedule) {
  // An absent schedule compares unequal to both words and falls through to nullopt.
  if (schedule == "daily") return 86'400.0;
  if (schedule == "weekly") return 604'800.0;
  return std::nullopt;
}

bool scheduledScanDue(double period, std::optional<double> lastScanDate, double now) {
  // The negated test also treats a NaN date as absent, since NaN is not above 0.
  if (!lastScanDate || !(*lastScanDate > 0)) return true;  // the distant past
  // The boundary counts as due: period 86400, last 1000, now 87400 gives exactly 86400.
  return now - *lastScanDate >= period;
}

bool isStale(std::optional<uint64_t> lastUsedEpoch, int64_t days, double now) {
  if (!lastUsedEpoch) return false;
  // Strict, so an item used exactly `days` days ago is not yet stale.
  return static_cast<double>(*lastUsedEpoch) < now - static_cast<double>(days) * 86'400.0;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  // Adding b would pass the maximum exactly when b exceeds max - a. For example, a = max - 1 with
  // b = 2 gives max.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string lastPathComponent(const std::string& path) {
  // For "/a/b//", end lands on 'b', the slash before it is found, and "b" is returned. A path of
  // only slashes gives "/", an empty one stays empty, and a path without a slash is returned
  // whole.
  const auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  const auto slash = path.rfind('/', end);
  const auto start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

namespace {

// The pieces of a path between its slashes, without the empty ones and the "." ones.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // The `<=` bound together with the break also takes the last piece after the final slash.
  // "a//b/." yields "a" and "b".
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

}  // namespace

bool isSameOrBelow(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  if ((path.front() == '/') != (folder.front() == '/')) return false;
  const auto inside = components(path);
  const auto outer = components(folder);
  // Comparing whole components means "/ab" is not below "/a", while "/a/b" is.
  if (outer.size() > inside.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (inside[i] != outer[i]) return false;
  }
  return true;
}

}  // namespace velloran::state_rules
