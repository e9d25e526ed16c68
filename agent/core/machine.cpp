#include "machine.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <type_traits>

#include "folder_size/folder_size.hpp"
#include "home.hpp"
#include "paths.hpp"
#include "posix/fd.hpp"
#include "process.hpp"
#include "text.hpp"
#include "tree_walk/folder_listing.hpp"

namespace velloran_core::machine {
namespace {

bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// A decimal in the usual text form: an optional sign ("-" only for signed types), then digits
// and nothing else; absent when empty, malformed or out of range.
template <typename T>
std::optional<T> parse_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  if constexpr (std::is_unsigned_v<T>) {
    if (s.front() == '-') return std::nullopt;
  }
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The trimmed standard output of a tool that exited with status 0.
std::optional<std::string> tool_answer(std::string program, std::string argument) {
  const auto result = process::run(std::move(program), {std::move(argument)});
  if (!result.succeeded()) return std::nullopt;
  return std::string(text::trim_white_space(text::display_text(result.out)));
}

// Whether the folder can be opened for listing; `refused` tells a permission refusal apart
// from every other failure (most often a folder that is not there).
bool can_list(const std::filesystem::path& folder, bool& refused) {
  refused = false;
  const posix::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!dir.valid()) {
    // macOS's privacy control answers EPERM, plain file modes EACCES: both are a refusal.
    refused = errno == EACCES || errno == EPERM;
    return false;
  }
  return true;
}

}  // namespace

MacOSDirs MacOSDirs::create(const std::filesystem::path& home, const platform::SystemLayout& layout) {
  MacOSDirs d;
  d.home = home;
  d.user_caches = paths::join(home, "Library/Caches");
  d.user_logs = paths::join(home, "Library/Logs");
  d.user_preferences = paths::join(home, "Library/Preferences");
  d.user_application_support = paths::join(home, "Library/Application Support");
  d.system_caches = layout.path("/Library/Caches");
  d.system_logs = layout.path("/Library/Logs");
  d.application_dirs = {layout.path("/Applications"), paths::join(home, "Applications")};
  return d;
}

std::optional<MacOSDirs> MacOSDirs::current_user() { return current_user(platform::SystemLayout::current()); }

std::optional<MacOSDirs> MacOSDirs::current_user(const platform::SystemLayout& layout) {
  const auto home = home::home_folder();
  if (!home) return std::nullopt;
  return create(*home, layout);
}

std::optional<DiskUsage> disk_usage(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  const auto figures = platform::volume_figures(path);
  if (!figures) return std::nullopt;
  return DiskUsage{figures->total_bytes, figures->free_bytes};
}

std::optional<std::string> mount_point(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  const auto mount = platform::mount_point(path);
  if (!mount) return std::nullopt;
  return text::display_text(std::string_view(*mount));
}

std::optional<std::string> off_boot_volume_name(std::string_view mount) {
  if (mount == "/" || mount == "/System/Volumes/Data") return std::nullopt;
  const auto pieces = paths::components(mount);
  if (pieces.empty() || pieces.back() == "/") return std::string(mount);
  return std::string(pieces.back());
}

std::optional<std::string> off_boot_volume(const std::filesystem::path& path) {
  const auto mount = mount_point(path);
  if (!mount) return std::nullopt;
  return off_boot_volume_name(*mount);
}

std::optional<std::string> architecture() { return tool_answer("uname", "-m"); }

std::optional<std::string> macos_version() { return tool_answer("sw_vers", "-productVersion"); }

std::optional<int64_t> days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  int64_t y = year;
  if ((month == 1 || month == 2) && __builtin_sub_overflow(year, int64_t{1}, &y)) return std::nullopt;
  // Floor division, so that eras before year 0 count downwards; written so that no step can
  // overflow even at the ends of the range.
  int64_t era = y / 400;
  int64_t yoe = y % 400;
  if (yoe < 0) {
    era -= 1;
    yoe += 400;
  }
  const int64_t doy = (153 * ((static_cast<int64_t>(month) + 9) % 12) + 2) / 5 + static_cast<int64_t>(day);
  const int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  // The small day-of-era part first, so that only a result out of range counts as overflow.
  int64_t days = 0;
  if (__builtin_mul_overflow(era, int64_t{146097}, &days) || __builtin_add_overflow(days, doe - 719469, &days))
    return std::nullopt;
  return days;
}

namespace mdls {

std::optional<uint64_t> parse_date(std::string_view value) {
  const size_t first_space = value.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;  // "(null)" and the like
  const std::string_view date = value.substr(0, first_space);
  std::string_view rest = value.substr(first_space + 1);
  const size_t second_space = rest.find(' ');
  const std::string_view time = rest.substr(0, second_space);
  const std::string_view offset =
      second_space == std::string_view::npos ? std::string_view("+0000") : rest.substr(second_space + 1);

  const auto piece = [](std::string_view& s, char separator) {
    const size_t at = s.find(separator);
    const std::string_view head = s.substr(0, at);
    s = at == std::string_view::npos ? std::string_view() : s.substr(at + 1);
    return head;
  };
  std::string_view d = date, t = time;
  const auto year = parse_decimal<int64_t>(piece(d, '-'));
  const auto month = parse_decimal<uint32_t>(piece(d, '-'));
  const auto day = parse_decimal<uint32_t>(piece(d, '-'));
  const auto hours = parse_decimal<int64_t>(piece(t, ':'));
  const auto minutes = parse_decimal<int64_t>(piece(t, ':'));
  const auto seconds = parse_decimal<int64_t>(piece(t, ':'));
  if (!year || !month || !day || !hours || !minutes || !seconds) return std::nullopt;
  const auto days = days_from_civil(*year, *month, *day);
  if (!days) return std::nullopt;

  int64_t when = 0, part = 0;
  if (__builtin_mul_overflow(*days, int64_t{86400}, &when)) return std::nullopt;
  if (__builtin_mul_overflow(*hours, int64_t{3600}, &part) || __builtin_add_overflow(when, part, &when))
    return std::nullopt;
  if (__builtin_mul_overflow(*minutes, int64_t{60}, &part) || __builtin_add_overflow(when, part, &when))
    return std::nullopt;
  if (__builtin_add_overflow(when, *seconds, &when)) return std::nullopt;

  // "+hhmm" / "-hhmm": the moment in UTC is the local time minus the offset.
  if (offset.size() == 5) {
    const auto offset_hours = parse_decimal<int64_t>(offset.substr(1, 2));
    const auto offset_minutes = parse_decimal<int64_t>(offset.substr(3, 2));
    if (!offset_hours || !offset_minutes) return std::nullopt;
    const int64_t shift = *offset_hours * 3600 + *offset_minutes * 60;  // two-character figures: small
    const bool overflow =
        offset.front() == '-' ? __builtin_add_overflow(when, shift, &when) : __builtin_sub_overflow(when, shift, &when);
    if (overflow) return std::nullopt;
  }
  if (when < 0) return std::nullopt;
  return static_cast<uint64_t>(when);
}

std::optional<uint64_t> parse_size(std::string_view value) { return parse_decimal<uint64_t>(value); }

std::vector<SpotlightUsage> parse_output(std::string_view output, size_t path_count) {
  std::vector<SpotlightUsage> entries;
  SpotlightUsage pending;
  int recognised = 0;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = end == std::string_view::npos ? output.size() : end + 1;

    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = text::trim_white_space(line.substr(0, eq));
    const std::string_view value = text::trim_white_space(line.substr(eq + 1));
    if (key == "kMDItemLastUsedDate")
      pending.last_used = parse_date(value);
    else if (key == "kMDItemPhysicalSize")
      pending.physical_size = parse_size(value);
    else
      continue;
    // Two recognised lines make one application's entry, whichever order they come in.
    if (++recognised == 2) {
      entries.push_back(pending);
      pending = {};
      recognised = 0;
    }
  }
  if (entries.size() < path_count) entries.resize(path_count);
  return entries;
}

}  // namespace mdls

std::vector<SpotlightUsage> spotlight_app_usage(const std::vector<std::filesystem::path>& apps) {
  if (apps.empty()) return {};
  process::Command command;
  command.program = platform::system_tool("/usr/bin/mdls");
  command.args = {"-name", "kMDItemLastUsedDate", "-name", "kMDItemPhysicalSize"};
  for (const auto& app : apps) command.args.push_back(app.native());
  const auto result = process::run(command);
  if (!result.started) return std::vector<SpotlightUsage>(apps.size());
  return mdls::parse_output(text::display_text(result.out), apps.size());
}

std::optional<std::vector<TrashEntry>> user_trash_contents(const std::filesystem::path& home) {
  const std::filesystem::path trash = paths::join(home, ".Trash");
  // Only a real folder is the Trash: a link there would have emptying the Trash remove the
  // contents of whatever folder it points to.
  tree_walk::FolderListing listing(posix::Fd(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
  if (!listing.is_open()) return std::nullopt;
  std::vector<TrashEntry> entries;
  // Emptying the Trash is one removal of all its entries: a file counts once, with the entry that
  // holds the last of its links met, and not at all while a link of it lies outside the Trash.
  folder_size::FreedSpace freed;
  const char* name;
  while (listing.next(name) == tree_walk::ListingStep::entry) {
    if (std::string_view(name) == ".DS_Store") continue;
    TrashEntry e{trash / name, 0};
    struct stat st {};
    if (::fstatat(listing.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.bytes = freed.add_entry(e.path, st);  // a link as itself
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

bool has_full_disk_access(const std::filesystem::path& home) {
  bool any_refused = false;
  for (const char* probe :
       {"Library/Safari", "Library/Mail", "Library/Messages", "Library/Containers/com.apple.Safari"}) {
    bool refused = false;
    if (can_list(paths::join(home, probe), refused)) return true;
    any_refused = any_refused || refused;
  }
  // Nothing refused means none of the protected folders exists: nothing is hidden from us.
  return !any_refused;
}

bool has_full_disk_access() {
  const auto home = home::home_folder();
  return home && has_full_disk_access(*home);
}

void prime_tcc_registration() {
  const auto home = home::home_folder();
  if (!home) return;
  for (const char* probe : {"Library/Safari", "Library/Mail", "Library/Messages"}) {
    bool refused = false;
    can_list(paths::join(*home, probe), refused);
  }
}

}  // namespace velloran_core::machine
