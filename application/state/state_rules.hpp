#pragma once
// The plain rules behind the state's flows, kept apart from the object so each can be tested
// by a table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "volume_info.hpp"

namespace velloran::state_rules {

// Space the system could free on its own: the capacity for important usage less the plainly
// available capacity, when the volume told both and the first is the larger; else none.
uint64_t purgeableBytes(const std::optional<platform::VolumeCapacities>& capacities);

// The period of a "scanSchedule" value in seconds: "daily" and "weekly"; none for "off", an
// absent value or any other text.
std::optional<double> schedulePeriod(const std::optional<std::string>& schedule);

// Whether a scheduled scan is due at `now` (seconds since 1970): at least `period` seconds
// have passed since the last scan. An absent last scan, or one not above 0, lies in the
// distant past.
bool scheduledScanDue(double period, std::optional<double> lastScanDate, double now);

// Whether an item last used at `lastUsedEpoch` is stale: used strictly before `days` days
// before `now`. An item without a last use is never stale.
bool isStale(std::optional<uint64_t> lastUsedEpoch, int64_t days, double now);

// Sizes add up to at most the largest figure instead of wrapping.
uint64_t saturatingAdd(uint64_t a, uint64_t b);

// The last path component as the Finder names it: "/" for "/", trailing slashes ignored.
std::string lastPathComponent(const std::string& path);

// Whether `path` is `folder` or lies below it, compared by components: repeated and trailing
// slashes and "." pieces carry no meaning, ".." is kept as it is and never resolved, case
// matters. Paths of different kinds (one absolute, one relative) never match.
bool isSameOrBelow(const std::string& path, const std::string& folder);

}  // namespace velloran::state_rules
