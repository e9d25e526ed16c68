// "scan": the ten cleanup categories scanned at the same time, each reported the moment it is
// done, with the batches of the slow categories streamed while they work.

#include <memory>
#include <mutex>
#include <utility>

#include "attribution.hpp"
#include "browse_cache.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "macos.hpp"
#include "runner.hpp"
#include "safety/whitelist.hpp"
#include "scan_runner.hpp"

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

}  // namespace

Message message_of(Category category, const core::scanner::Items& items, bool final) {
  Message message;
  message.category = category;
  message.final = final;
  message.items.reserve(items.size());
  const auto now = core::clock::Clock().now();
  for (const auto& item : items) {
    message.total_bytes += item.size_bytes;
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
  runner::run<Message>(
      works,
      [&](Message message) {
        if (message.final) {
          total_bytes += message.total_bytes;
          item_count += message.items.size();
          emit(out, category_event<dto::CategoryResult>(std::move(message)));
        } else {
          emit(out, category_event<dto::CategoryProgress>(std::move(message)));
        }
      },
      [&] {
        if (inputs.cache != nullptr && inputs.cache_file) {
          std::lock_guard guard(inputs.cache->lock);
          // A worker that failed holding the lock may have left the cache half updated.
          if (!inputs.cache->poisoned) inputs.cache->cache.save(*inputs.cache_file);
        }
        dto::ScanFinished finished{total_bytes, item_count, std::nullopt};
        if (const auto usage = core::macos::disk_usage("/"))
          finished.disk = dto::DiskDto{usage->total_bytes, usage->free_bytes, usage->used_bytes()};
        emit(out, finished);
      });
}

}  // namespace scan_runner

namespace commands {

void scan(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  const auto dirs = core::macos::MacOSDirs::current_user();
  if (!dirs) fail(out, "cannot determine home directory", 1);

  core::macos::prime_tcc_registration();

  auto whitelist = core::safety::whitelist::Whitelist::with_defaults(dirs->home);
  // An unreadable whitelist file leaves the built-in patterns and whatever was read in force.
  if (const auto file = core::config::Config::whitelist_path()) (void)whitelist.load_from_file(*file, dirs->home);

  const auto attribution = core::attribution::Attribution::discover();

  emit(out, dto::ScanStarted{core::types::kCategoryCount});

  const auto cache_file = core::browse_cache::default_path();
  std::unique_ptr<core::browse_cache::SharedCache> cache;
  if (cache_file)
    cache = std::make_unique<core::browse_cache::SharedCache>(core::browse_cache::BrowseCache::load(*cache_file));

  const scan_runner::CategoryDriver driver = [](core::types::Category category, const core::macos::MacOSDirs& d,
                                         const core::scanner::Whitelist& w, const core::scanner::Attribution& a,
                                         core::scanner::SharedCache* c, const core::scanner::BatchCallback& on_batch) {
    return core::scanner::scan_category_streaming(category, d, w, a, c, on_batch);
  };
  scan_runner::run(scan_runner::Inputs{*dirs, whitelist, attribution, cache.get(), cache_file}, out, driver);
}

}  // namespace commands
}  // namespace velloran_agent
