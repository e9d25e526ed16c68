// "scan": the ten cleanup categories scanned at the same time, each reported the moment it is
// done, with the batches of the slow categories streamed while they work.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attribution.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "folder_size/browse_cache.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "runner.hpp"
#include "safety/whitelist.hpp"
#include "scan_runner.hpp"
#include "types.hpp"

namespace velloran_agent {
namespace scan_runner {
namespace {

namespace core = velloran_core;
using core::types::Category;

template <class Event>
Event category_event(Message&& message) {
  Event event;
  event.category = message.category;
  event.total_bytes = message.total_bytes;
  event.items = std::move(message.items);
  return event;
}

// A path by its components ("/a/b"), so that two spellings of one path are one key and a
// folder's key followed by "/" begins the key of everything inside it.
std::string key_of(std::string_view path) { return core::paths::plain(path); }

bool at_or_below(const std::string& key, const std::string& folder) {
  if (folder == "/") return true;
  return key.starts_with(folder) && (key.size() == folder.size() || key[folder.size()] == '/');
}

// Calls `visit` with the key of every folder that holds `key`, from the root down.
template <class Visit>
void each_holder(const std::string& key, Visit&& visit) {
  if (key.size() > 1) visit(std::string("/"));
  for (size_t slash = key.find('/', 1); slash != std::string::npos; slash = key.find('/', slash + 1))
    visit(key.substr(0, slash));
}

void keep_only(Message& message, const std::vector<bool>& kept) {
  std::vector<dto::ItemDto> items;
  items.reserve(message.items.size());
  message.total_bytes = 0;
  for (size_t k = 0; k < message.items.size(); ++k) {
    if (!kept[k]) continue;
    message.total_bytes = core::types::add_bytes(message.total_bytes, message.items[k].size_bytes);
    items.push_back(std::move(message.items[k]));
  }
  message.items = std::move(items);
}

}  // namespace

Offers::Offers(Reach reach) : reach_(std::move(reach)) {}

void Offers::trim_batch(Message& batch) const {
  std::vector<bool> kept(batch.items.size());
  for (size_t k = 0; k < batch.items.size(); ++k) kept[k] = !inside_written(key_of(batch.items[k].path));
  keep_only(batch, kept);
}

std::vector<Message> Offers::arrived(Message result) {
  finished_[static_cast<size_t>(result.category)] = true;
  held_.push_back(std::move(result));
  return settle_ready(false);
}

std::vector<Message> Offers::rest() { return settle_ready(true); }

bool Offers::more_cautious(const Claim& a, const Claim& b) {
  if (a.risk != b.risk) return a.risk > b.risk;
  if (a.category != b.category) return a.category < b.category;
  return std::pair(a.result, a.item) < std::pair(b.result, b.item);
}

std::vector<Message> Offers::settle_ready(bool all) {
  std::vector<Message> out;
  for (size_t i = 0; i < held_.size();) {
    if (!all && !ready(held_[i])) {
      ++i;
      continue;
    }
    settle(i);
    out.push_back(std::move(held_[i]));
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return out;
}

// No category that is still scanning reaches any of the result's items.
bool Offers::ready(const Message& result) {
  std::vector<std::string> keys;
  for (size_t c = 0; c < core::types::kCategoryCount; ++c) {
    if (finished_[c] || c == static_cast<size_t>(result.category)) continue;
    if (keys.empty())
      for (const auto& item : result.items) keys.push_back(key_of(item.path));
    for (const std::string& folder : reach_keys(c))
      for (const std::string& key : keys)
        if (at_or_below(key, folder)) return false;
  }
  return true;
}

const std::vector<std::string>& Offers::reach_keys(size_t category) {
  auto& keys = reach_keys_[category];
  if (!keys) {
    keys.emplace();
    if (reach_)
      for (const auto& folder : reach_(static_cast<Category>(category))) keys->push_back(key_of(folder.native()));
  }
  return *keys;
}

// Applies the rule to held_[index] against everything handed out and everything arrived, and
// records what it keeps as handed out.
void Offers::settle(size_t index) {
  std::map<std::string, Claim> claims;
  for (size_t r = 0; r < held_.size(); ++r) {
    for (size_t k = 0; k < held_[r].items.size(); ++k) {
      const auto& item = held_[r].items[k];
      const Claim claim{static_cast<int>(item.risk), static_cast<size_t>(held_[r].category), r, k};
      const auto [at, added] = claims.emplace(key_of(item.path), claim);
      if (!added && more_cautious(claim, at->second)) at->second = claim;
    }
  }
  Message& result = held_[index];
  std::vector<bool> kept(result.items.size());
  std::vector<std::string> keys;
  for (size_t k = 0; k < result.items.size(); ++k) {
    const std::string key = key_of(result.items[k].path);
    bool keep = !inside_written(key) && !holds_written(key);
    if (keep) each_holder(key, [&](const std::string& holder) { keep = keep && !claims.contains(holder); });
    if (keep) {
      const Claim& winner = claims.at(key);
      keep = winner.result == index && winner.item == k;
    }
    kept[k] = keep;
    if (keep) keys.push_back(key);
  }
  keep_only(result, kept);
  written_.insert(keys.begin(), keys.end());
}

bool Offers::inside_written(const std::string& key) const {
  bool inside = written_.contains(key);
  each_holder(key, [&](const std::string& holder) { inside = inside || written_.contains(holder); });
  return inside;
}

// Something handed out lies inside `key`. Only a reach that missed a place lets this happen;
// what was handed out stays, so the later item around it is left out.
bool Offers::holds_written(const std::string& key) const {
  const std::string below = key == "/" ? key : key + "/";
  const auto it = written_.lower_bound(below);
  return it != written_.end() && it->starts_with(below);
}

Message message_of(Category category, const core::scanner::Items& items, bool final) {
  Message message;
  message.category = category;
  message.final = final;
  message.items.reserve(items.size());
  const auto now = core::clock::Clock().now();
  for (const auto& item : items) {
    message.total_bytes = core::types::add_bytes(message.total_bytes, item.size_bytes);
    message.items.push_back(dto::item_dto(item, now));
  }
  return message;
}

void run(const Inputs& inputs, Output& out, const CategoryDriver& driver) {
  std::vector<runner::Work<Message>> works;
  works.reserve(core::types::kCategoryCount);
  for (const Category category : core::types::kAllCategories) {
    works.emplace_back([&inputs, &driver, category](const runner::Sender<Message>& sender) {
      // Runs on this worker's thread, or on the build-artefact scan's threads at once: it only
      // converts and queues, and the main thread writes.
      const core::scanner::BatchCallback on_batch = [&sender, category](core::scanner::Items batch) {
        sender.send(message_of(category, batch, false));
      };
      const core::scanner::Items items =
          driver(category, inputs.dirs, inputs.whitelist, inputs.attribution, inputs.cache, on_batch);
      sender.send(message_of(category, items, true));
    });
  }

  // Totals of the complete results only: streamed batches are part of them already.
  uint64_t total_bytes = 0;
  uint64_t item_count = 0;
  const auto write_result = [&](Message&& message) {
    total_bytes = core::types::add_bytes(total_bytes, message.total_bytes);
    item_count += message.items.size();
    emit(out, category_event<dto::CategoryResult>(std::move(message)));
  };
  Offers offers(inputs.reach ? inputs.reach
                             : Reach([&inputs](Category c) { return core::scanner::reach(c, inputs.dirs); }));
  runner::run<Message>(
      works,
      [&](Message message) {
        if (message.final) {
          for (Message& ready : offers.arrived(std::move(message))) write_result(std::move(ready));
          return;
        }
        offers.trim_batch(message);
        if (!message.items.empty()) emit(out, category_event<dto::CategoryProgress>(std::move(message)));
      },
      [&] {
        for (Message& ready : offers.rest()) write_result(std::move(ready));
        if (inputs.cache != nullptr && inputs.cache_file) inputs.cache->save_unless_poisoned(*inputs.cache_file);
        dto::ScanFinished finished{total_bytes, item_count, std::nullopt};
        if (const auto usage = core::machine::disk_usage("/"))
          finished.disk = dto::DiskDto{usage->total_bytes, usage->free_bytes, usage->used_bytes()};
        emit(out, finished);
      });
}

}  // namespace scan_runner

namespace commands {

Done scan(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  const auto dirs = require_home();
  if (!dirs) return dirs.error();

  core::machine::prime_tcc_registration();

  auto whitelist = core::safety::Whitelist::with_defaults(dirs->home);
  // An unreadable whitelist file leaves the built-in patterns and whatever was read in force.
  if (const auto file = core::config::Config::whitelist_path()) (void)whitelist.load_from_file(*file, dirs->home);

  const auto attribution = core::attribution::Attribution::discover();

  emit(out, dto::ScanStarted{core::types::kCategoryCount});

  const core::folder_size::OpenedCache cache = core::folder_size::open_shared();

  const scan_runner::CategoryDriver driver = [](core::types::Category category, const core::machine::MacOSDirs& d,
                                                const core::scanner::Whitelist& w, const core::scanner::Attribution& a,
                                                core::scanner::SharedCache* c,
                                                const core::scanner::BatchCallback& on_batch) {
    return core::scanner::scan_category_streaming(category, d, w, a, c, on_batch);
  };
  scan_runner::run(scan_runner::Inputs{*dirs, whitelist, attribution, cache.get(), cache.file}, out, driver);
  return {};
}

}  // namespace commands
}  // namespace velloran_agent
