/*
 * Offers large, long-idle entries directly inside the per-user temporary folder as temp_files
 * items. scan_temp_files lists that folder once and drops names that never_offered rejects,
 * whitelisted paths, entries owned by another user, and anything that is not a file or folder. It
 * measures each survivor with size_and_newest; those big enough and idle long enough become
 * candidates. Only then is lsof run, once, and open_set turns its output into the open paths under
 * the folder. A candidate holding any of them is dropped; the rest become items whose wording
 * depends on whether leftover_tool recognised the name.
 */
#include "scanner/temp_files.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "files.hpp"
#include "folder_size/folder_size.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "process.hpp"
#include "safety/whitelist.hpp"
#include "stat_times.hpp"
#include "text.hpp"
#include "tree_walk/tree_walk.hpp"
#include "types.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using types::Category;
using types::CleanableItem;

// A folder path of this many bytes or more is refused.
constexpr size_t kConfigBuffer = 1024;
// 1 MiB, the smallest entry offered.
constexpr uint64_t kMinBytes = 1'048'576;
// Seven days without change for an ordinary entry; the next constant, one hour, applies to a
// recognised tool leftover.
constexpr uint64_t kIdleSeconds = 604'800;
constexpr uint64_t kLeftoverIdleSeconds = 3'600;

// An entry whose name begins with one of these is never offered, whatever its size or age.
constexpr std::array kSecurityAgentPrefixes = {
    "com.crowdstrike."sv,
    "com.sentinelone."sv,
    "com.sentinel-labs."sv,
    "com.eset."sv,
    "com.jamf."sv,
    "com.jamfsoftware."sv,
    "com.cisco.anyconnect"sv,
    "com.paloaltonetworks."sv,
    "com.cisco.secureclient"sv,
};
// Matched against the end of the whole name, so a database or settings file at the top of the
// folder is kept.
constexpr std::array kDataSuffixes = {".sqlite"sv, ".sqlite-shm"sv, ".sqlite-wal"sv, ".db"sv, ".plist"sv};

// Name prefix and the tool label shown for it; the first matching prefix wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLeftovers = {{
    {"remotion-webpack-bundle-", "Remotion"},
    {"puppeteer_dev_chrome_profile-", "Puppeteer"},
    {"puppeteer_dev_firefox_profile-", "Puppeteer"},
    {"playwright_chromiumdev_profile-", "Playwright"},
    {"playwright_firefoxdev_profile-", "Playwright"},
}};

clock::TimePoint time_point(const timespec& t) {
  using namespace std::chrono;
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

// A listed entry that passed the size and idle tests, kept until lsof has been asked.
struct Candidate {
  fs::path path;
  std::string name;
  std::optional<std::string_view> tool;
  SizeAndNewest measured;
};

}  // namespace

std::optional<fs::path> darwin_user_dir(int name) {
  std::optional<fs::path> raw;
  if (name == kUserTempDir)
    raw = platform::user_temp_dir();
  else if (name == kUserCacheDir)
    raw = platform::user_cache_dir();
  // The path must be shorter than kConfigBuffer: a path of 1,023 bytes is accepted and one of
  // 1,024 is refused.
  if (!raw || raw->empty() || raw->native().size() >= kConfigBuffer || !text::is_valid_utf8(raw->native()))
    return std::nullopt;
  std::error_code ec;
  // Resolved, so open_set and the candidates compare against the folder's real path.
  fs::path canonical = fs::canonical(*raw, ec);
  if (ec) return std::nullopt;
  return canonical;
}

SizeAndNewest size_and_newest(const fs::path& path, const struct stat& metadata) {
  const bool folder = S_ISDIR(metadata.st_mode);
  // A non-folder's size is entry_size of its own metadata. newest starts at the entry's own time,
  // so a folder's own change counts as well.
  SizeAndNewest out{folder ? 0 : entry_size(metadata), time_point(platform::modified_time(metadata))};
  if (!folder) return out;
  // Every entry below, folders and links included, each with its own metadata; the walk keeps
  // no deep recursion of its own and leaves the entries' access times alone. The size is what
  // removing the folder gives back, as every folder figure counts it: the blocks of everything
  // but the folders, a file with several links once and only when all of them lie inside.
  folder_size::FreedSpace freed;
  tree_walk::each_entry(path, [&](const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) out.size_bytes += freed.add(st);
    const auto modified = time_point(platform::modified_time(st));
    // The newest time is taken from every entry walked, folders included, not only from those that
    // add to the size.
    if (modified > out.newest) out.newest = modified;
  });
  return out;
}

// Whole units, truncated: 5,400 s gives "an hour", 10,800 gives "3 hours", 169,200 gives "47
// hours" and 172,800 gives "2 days".
std::string format_idle(uint64_t seconds) {
  if (seconds < 3'600) return "under an hour";
  if (seconds < 7'200) return "an hour";
  if (seconds < 172'800) return std::to_string(seconds / 3'600) + " hours";
  return std::to_string(seconds / 86'400) + " days";
}

bool never_offered(std::string_view name) {
  if (name.starts_with('.') || name == "TemporaryItems" || name.starts_with("com.apple.")) return true;
  for (const std::string_view suffix : kDataSuffixes)
    if (name.ends_with(suffix)) return true;
  for (const std::string_view prefix : kSecurityAgentPrefixes)
    if (name.starts_with(prefix)) return true;
  return false;
}

std::optional<std::string_view> leftover_tool(std::string_view name) {
  for (const auto& [prefix, tool] : kLeftovers)
    if (name.starts_with(prefix)) return tool;
  return std::nullopt;
}

// Example with temp_dir /private/var/folders/x/T: the line n/var/folders/x/T/a becomes
// /private/var/folders/x/T/a, the line n/private/var/folders/x/T/b is kept as printed, and lines
// that do not start with n or that name other places are skipped.
std::vector<std::string> open_set(std::string_view output, std::string_view temp_dir) {
  const std::string_view full = temp_dir;
  std::string_view short_prefix = temp_dir;
  // When temp_dir has no /private prefix, the short prefix equals the full one and the second
  // branch never adds anything.
  if (short_prefix.starts_with("/private")) short_prefix.remove_prefix(std::string_view("/private").size());
  std::vector<std::string> open;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line needs no newline; a trailing carriage return is dropped as well.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with('n')) continue;
    const std::string_view path = line.substr(1);
    if (path.starts_with(full))
      open.emplace_back(path);
    else if (path.starts_with(short_prefix))
      open.push_back("/private" + std::string(path));
  }
  return open;
}

Items scan_temp_files(const Whitelist& whitelist) {
  const auto temp = darwin_user_dir(kUserTempDir);
  if (!temp) return {};
  const clock::TimePoint now = clock::Clock().now();
  const uid_t me = ::getuid();

  std::vector<Candidate> candidates;
  // Only the folder's direct children are judged, and each is offered whole.
  files::for_each_entry(*temp, [&](const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    std::string name = text::display_text(path.filename());
    if (never_offered(name) || whitelist.is_whitelisted(text::display_text(path))) return;
    struct stat st {};
    // lstat, so a link is neither followed nor offered; only regular files and folders owned by
    // the current user pass.
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != me || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
    const auto tool = leftover_tool(name);
    const uint64_t min_idle = tool ? kLeftoverIdleSeconds : kIdleSeconds;
    const SizeAndNewest measured = size_and_newest(path, st);
    // A future time makes the entry never idle, which also keeps the subtraction below from going
    // negative.
    if (measured.size_bytes < kMinBytes || measured.newest > now) return;
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - measured.newest).count();
    if (static_cast<uint64_t>(idle) < min_idle) return;
    candidates.push_back({path, std::move(name), tool, measured});
  });
  // When nothing qualified, lsof is not run at all.
  if (candidates.empty()) return {};

  std::vector<std::string> open;
  // With this variable set, the open list stays empty and every candidate counts as not open.
  if (std::getenv("VELLORAN_IGNORE_RUNNING_APPS") == nullptr) {
    const process::Outcome r = process::run(platform::system_tool("/usr/sbin/lsof"), {"-nP", "-Fn"});
    // Without knowing what is open, nothing may be offered.
    if (!r.started || r.out.empty()) return {};
    // The display text of the canonical folder, the same form in which the candidates' paths are
    // compared.
    open = open_set(r.out, text::display_text(*temp));
  }

  Items items;
  for (Candidate& c : candidates) {
    const std::string candidate_text = text::display_text(c.path);
    bool in_use = false;
    for (const std::string& o : open)
      if (paths::starts_with(o, candidate_text)) in_use = true;
    if (in_use) continue;

    // The same `now` as the filter, so the idle time here is at least the threshold that admitted
    // the candidate.
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - c.measured.newest).count();
    const std::string idle_text = format_idle(static_cast<uint64_t>(idle));
    CleanableItem item;
    item.path = c.path;
    item.category = Category::TempFiles;
    item.risk = types::Risk::Low;
    item.size_bytes = c.measured.size_bytes;
    item.last_used = c.measured.newest;
    if (c.tool) {
      const std::string tool(*c.tool);
      item.description = tool + " leftover \u2014 " + c.name;
      item.evidence = {tool +
                           " writes a new copy on every run and never removes the old one; this one is unchanged for " +
                           idle_text + " and nothing has it open",
                       "Nothing \u2014 " + tool + "'s next run writes a fresh copy", true};
      item.owner = types::Owner{tool, std::nullopt, types::OwnerKind::DeveloperTool};
    } else {
      item.description = "Temporary item \u2014 " + c.name;
      item.evidence = {"Temporary data unchanged for " + idle_text + " and open in no app",
                       "Nothing \u2014 macOS would delete it at the next restart", true};
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace velloran_core::scanner
