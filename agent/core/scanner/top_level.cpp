#include "scanner/top_level.hpp"

#include <sys/stat.h>

#include <array>
#include <string>

#include "attribution.hpp"
#include "files.hpp"
#include "folder_size/folder_size.hpp"
#include "inventory/project_roots.hpp"
#include "paths.hpp"
#include "safety/protected_categories.hpp"
#include "safety/whitelist.hpp"
#include "scanner/browser_cache_units.hpp"
#include "scanner/units.hpp"
#include "stat_times.hpp"
#include "text.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using types::Category;
using types::CleanableItem;
using namespace std::string_view_literals;

constexpr std::array kProtectedRemnantWords = {
    "1password"sv, "keychain"sv, "bitwarden"sv, "lastpass"sv, "keepass"sv, "dashlane"sv,
    "enpass"sv,    "ssh"sv,      "gpg"sv,       "gnupg"sv,    "yubico"sv,  "authy"sv,
};

constexpr std::string_view kSavedState = ".savedState";
constexpr std::string_view kGradle = "Gradle";

// A bundle identifier has at least three dot-separated parts.
bool shaped_like_identifier(std::string_view name) {
  size_t dots = 0;
  for (const char c : name) dots += c == '.' ? 1 : 0;
  return dots >= 2;
}

std::string_view without_saved_state(std::string_view name) {
  while (name.ends_with(kSavedState)) name.remove_suffix(kSavedState.size());
  return name;
}

bool is_gradle_caches(const fs::path& root) {
  const auto parts = paths::components(root.native());
  return parts.size() >= 2 && parts[parts.size() - 2] == ".gradle" && parts.back() == "caches";
}

uint64_t folder_size(const fs::path& path, SharedCache* cache) {
  return folder_size::cached_freed_size(path, cache, kUnitCacheAgeSeconds, kUnitWalkThreads);
}

}  // namespace

bool remnant_name_is_protected(std::string_view name) {
  const std::string lower = text::lower_case(name);
  for (const std::string_view word : kProtectedRemnantWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

bool old_enough_to_be_remnant(const struct stat& metadata, clock::TimePoint now) {
  using namespace std::chrono;
  const timespec& t = platform::modified_time(metadata);
  const auto modified =
      clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
  if (modified > now) return false;  // a time in the future is never old
  return duration_cast<seconds>(now - modified).count() >= kRemnantMinAgeSeconds;
}

namespace {

// One listed entry of a root folder, judged and, when accepted, appended.
class EntryJudge {
 public:
  EntryJudge(const fs::path& root, Category category, const Whitelist& whitelist, const Attribution& attribution,
             Items& items, SharedCache* cache)
      : root_(root),
        category_(category),
        whitelist_(whitelist),
        attribution_(attribution),
        items_(items),
        cache_(cache),
        gradle_root_(is_gradle_caches(root)),
        now_(clock::Clock().now()) {}

  void judge(const fs::path& path) {
    const std::string path_text = text::display_text(path);
    const std::string file_name = text::display_text(path.filename());

    if (category_ == Category::UserCache) {
      // A browser's own cache is offered once, as browser data, under its browser's rules
      // (never preselected, held by the browser), not a second time as a plain user cache.
      // Whatever lies beside it in the browser's folder is an ordinary cache.
      switch (place_among_units(root_, path)) {
        case UnitPlace::unit:
          return;
        case UnitPlace::holds_unit: {
          struct stat own {};
          // Only a real folder is looked into; a link there is judged (and left out) as usual.
          if (::lstat(path.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) break;
          if (whitelist_.is_whitelisted(path_text) || safety::check_protected_in(path_text, safety::ForUninstall::no))
            return;
          files::for_each_entry(path, [&](const fs::directory_entry& entry) { judge(entry.path()); });
          return;
        }
        case UnitPlace::apart:
          break;
      }
    }

    if (whitelist_keeps_out(whitelist_, path_text)) return;
    if (safety::check_protected_in(path_text, safety::ForUninstall::no)) return;
    if (category_ == Category::DevTools && file_name.starts_with('.')) return;

    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;

    uint64_t size = 0;
    if (category_ == Category::AppRemnant) {
      if (!S_ISDIR(st.st_mode)) return;
      const std::string_view name = without_saved_state(file_name);
      if (!shaped_like_identifier(name) || !attribution_.is_remnant(name) || remnant_name_is_protected(name)) return;
      if (!old_enough_to_be_remnant(st, now_)) return;
      size = folder_size(path, cache_);
      if (size < kRemnantMinBytes) return;
    } else {
      // The space removing it gives back: a file's blocks, not its length (none while another
      // link of it stays).
      if (S_ISREG(st.st_mode))
        size = entry_size(st);
      else if (S_ISDIR(st.st_mode))
        size = folder_size(path, cache_);
      else
        return;
      // A large folder of a removed application inside the caches belongs to app_remnant once
      // it has sat untouched for 30 days; a recent one is still a live cache.
      if ((category_ == Category::SystemCache || category_ == Category::UserCache) && S_ISDIR(st.st_mode) &&
          size >= kRemnantMinBytes && shaped_like_identifier(file_name) && attribution_.is_remnant(file_name) &&
          (remnant_name_is_protected(file_name) || old_enough_to_be_remnant(st, now_)))
        return;
    }

    CleanableItem item;
    item.path = path;
    item.category = category_;
    item.size_bytes = size;
    item.last_used = access_time(st);
    item.needs_elevation = is_system_owned(path);
    item.owner = attribution_.owner_for(path);
    item.risk = types::default_risk(category_);
    item.evidence = types::SafetyEvidence::for_item(
        category_, item.owner ? std::optional<std::string_view>(item.owner->name) : std::nullopt);
    if (gradle_root_ && S_ISDIR(st.st_mode) && inventory::is_shared_store(file_name)) {
      item.description = std::string(kGradle) + " shared dependency store: " + file_name;
      item.risk = types::Risk::High;
      item.evidence.safe_because = "Shared by every " + std::string(kGradle) + " version \u2014 not a superseded one";
      item.evidence.after_effect =
          "Your next " + std::string(kGradle) + " build re-downloads every dependency, for every project";
    } else if (gradle_root_ && !inventory::is_shared_store(file_name)) {
      item.description =
          "Gradle " + file_name + " version cache \u2014 the next build on Gradle " + file_name + " recreates it";
    } else {
      item.description = describe_item(path, category_);
    }
    items_.push_back(std::move(item));
  }

 private:
  const fs::path& root_;
  Category category_;
  const Whitelist& whitelist_;
  const Attribution& attribution_;
  Items& items_;
  SharedCache* cache_;
  bool gradle_root_;
  clock::TimePoint now_;
};

}  // namespace

void collect_top_level_entries(const fs::path& root, Category category, const Whitelist& whitelist,
                               const Attribution& attribution, Items& items, SharedCache* cache) {
  EntryJudge judge(root, category, whitelist, attribution, items, cache);
  files::for_each_entry(root, [&](const fs::directory_entry& entry) { judge.judge(entry.path()); });
}

}  // namespace velloran_core::scanner
