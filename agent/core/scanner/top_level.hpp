#pragma once
// The direct children of a root folder offered one by one (a cache folder, a log file, a
// developer tool's data folder, the leftover folder of a removed application), and the two
// tests that tell a leftover of a removed application from the data of a live one.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "clock.hpp"
#include "scanner/scanner.hpp"
#include "types.hpp"

namespace velloran_core::scanner {

// A leftover must be this old (30 days) and this large (5 MiB) before it is offered.
inline constexpr int64_t kRemnantMinAgeSeconds = 2'592'000;
inline constexpr uint64_t kRemnantMinBytes = 5'242'880;

// Appends the accepted direct children of `root`, in listing order. Reports nothing: whatever
// cannot be read is left out.
void collect_top_level_entries(const std::filesystem::path& root, types::Category category, const Whitelist& whitelist,
                               const Attribution& attribution, Items& items, SharedCache* cache);

// Whether a name belongs to a password manager, a key store, SSH or GPG tools or an
// authenticator (matched anywhere in the lower-cased name): such data is never a leftover.
bool remnant_name_is_protected(std::string_view name);

// Whether the entry was last modified at least 30 days before `now`; false when the time lies
// in the future.
bool old_enough_to_be_remnant(const struct stat& metadata, clock::TimePoint now);

}  // namespace velloran_core::scanner
