// "space-map": where the used space of the home folder's volume goes. The ten buckets are
// measured at the same time, each reported the moment its figure is final; the folder-size cache makes a
// repeated map cheap.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "folder_size/browse_cache.hpp"
#include "folder_size/folder_size.hpp"
#include "inventory/project_roots.hpp"
#include "logging.hpp"
#include "machine.hpp"
#include "runner.hpp"
#include "space_map/space_map.hpp"
#include "text.hpp"

namespace velloran_agent::commands {
namespace {
constexpr std::string_view kTarget = "velloran_agent::space_map";
}  // namespace

Done space_map(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  namespace sm = core::space_map;
  const auto dirs = require_home();
  if (!dirs) return dirs.error();
  const auto& home = dirs->home;

  core::machine::prime_tcc_registration();

  const auto project_roots = core::inventory::discover_project_roots(home);
  const std::vector<sm::BucketPlan> plans = sm::plan(home, project_roots);

  // An unreadable volume reads as all zeros: the buckets are still worth showing.
  const auto usage = core::machine::disk_usage(home).value_or(core::machine::DiskUsage{});
  emit(out, dto::SpaceMapStarted{plans.size(), usage.total_bytes, usage.free_bytes, usage.used_bytes()});

  const core::folder_size::OpenedCache cache = core::folder_size::open_shared();

  // A file with links in several buckets counts in one of them, the same one on every run.
  using Measured = std::pair<size_t, sm::MeasuredBucket>;
  std::vector<runner::Work<Measured>> works;
  works.reserve(plans.size());
  for (size_t index = 0; index < plans.size(); ++index) {
    works.emplace_back([index, &plan = plans[index], shared = cache.get()](const runner::Sender<Measured>& sender) {
      // Every planned bucket is reported, so that the application's count of them comes out:
      // one that failed as a whole arrives with its roots named as not read.
      std::optional<sm::MeasuredBucket> bucket;
      try {
        bucket = sm::measure(plan, shared);
      } catch (const std::exception& e) {
        core::logging::error(kTarget, "a bucket could not be measured", {{"error", std::string_view(e.what())}});
      } catch (...) {
        core::logging::error(kTarget, "a bucket could not be measured");
      }
      sender.send(Measured{index, bucket ? std::move(*bucket) : sm::MeasuredBucket{sm::unmeasured(plan), {}}});
    });
  }

  sm::CountedOnce counted(plans.size());
  std::vector<sm::Bucket> measured;
  measured.reserve(plans.size());
  const auto report = [&](std::vector<sm::Bucket> final) {
    for (sm::Bucket& bucket : final) {
      emit(out, dto::SpaceBucket{bucket});
      measured.push_back(std::move(bucket));
    }
  };
  runner::run<Measured>(
      works, [&](Measured m) { report(counted.arrive(m.first, std::move(m.second))); },
      [&] {
        report(counted.rest());
        cache.save();
        const sm::SpaceMap map = sm::assemble(usage.total_bytes, usage.free_bytes, std::move(measured));
        dto::SpaceMapFinished finished{map.accounted_bytes, map.unaccounted_bytes, {}};
        for (const auto& root : sm::off_volume_roots(home, project_roots))
          finished.off_volume_roots.push_back(core::text::display_text(root));
        emit(out, finished);
      });
  return {};
}

}  // namespace velloran_agent::commands
