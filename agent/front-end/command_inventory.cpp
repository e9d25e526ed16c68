// "inventory": every developer-tool section (six toolchain kinds, emulators, simulators, Docker,
// Homebrew) measured at the same time, each written the moment its worker has it, so that a slow
// tool holds back nothing but its own section.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "browse_cache.hpp"
#include "commands.hpp"
#include "inventory/declarations.hpp"
#include "inventory/docker.hpp"
#include "inventory/emulators.hpp"
#include "inventory/simulators.hpp"
#include "inventory/toolchains.hpp"
#include "macos.hpp"
#include "runner.hpp"
#include "text.hpp"
#include "tool_reclaim/homebrew.hpp"

namespace velloran_agent {
namespace cmd_inventory {

namespace core = velloran_core;

// What one inventory worker sends.
using Section = std::variant<core::inventory::ToolchainGroup, std::vector<core::inventory::AvdDevice>,
                             core::inventory::SimulatorSection, core::inventory::DockerSection,
                             core::tool_reclaim::HomebrewSection>;

namespace {

struct ToEvent {
  dto::Event operator()(core::inventory::ToolchainGroup&& g) const { return dto::InventoryToolchain{std::move(g)}; }
  dto::Event operator()(std::vector<core::inventory::AvdDevice>&& devices) const {
    uint64_t total = 0;
    for (const auto& d : devices) total += d.size_bytes;
    return dto::InventoryEmulators{std::move(devices), total};
  }
  dto::Event operator()(core::inventory::SimulatorSection&& s) const { return dto::InventorySimulators{std::move(s)}; }
  dto::Event operator()(core::inventory::DockerSection&& s) const { return dto::InventoryDocker{std::move(s)}; }
  dto::Event operator()(core::tool_reclaim::HomebrewSection&& s) const { return dto::InventoryHomebrew{s}; }
};

}  // namespace
}  // namespace cmd_inventory

namespace commands {

void inventory(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  namespace inv = core::inventory;
  using cmd_inventory::Section;

  const auto dirs = core::macos::MacOSDirs::current_user();
  if (!dirs) fail(out, "could not resolve home directory", 2);
  const std::filesystem::path& home = dirs->home;

  emit(out, dto::InventoryStarted{});

  const auto cache_file = core::browse_cache::default_path();
  std::unique_ptr<core::browse_cache::SharedCache> shared;
  if (cache_file)
    shared = std::make_unique<core::browse_cache::SharedCache>(core::browse_cache::BrowseCache::load(*cache_file));
  core::browse_cache::SharedCache* cache = shared.get();

  const inv::Declarations declarations = inv::scan_declarations(home);
  dto::InventoryScope scope;
  for (const auto& root : declarations.roots) scope.scanned_roots.push_back(core::text::display_text(root));
  scope.projects_scanned = declarations.manifests_read;
  emit(out, scope);

  std::vector<runner::Work<Section>> works;
  for (unsigned kind = 0; kind < inv::kToolchainKinds; ++kind) {
    works.emplace_back([&, kind](const runner::Sender<Section>& sender) {
      if (auto group = inv::toolchain_group(kind, home, declarations, cache)) sender.send(std::move(*group));
    });
  }
  works.emplace_back([&](const runner::Sender<Section>& sender) { sender.send(inv::scan_avds(home, cache)); });
  works.emplace_back([&](const runner::Sender<Section>& sender) { sender.send(inv::scan_simulators(home, cache)); });
  works.emplace_back([&](const runner::Sender<Section>& sender) { sender.send(inv::scan_docker(home, cache)); });
  works.emplace_back([&](const runner::Sender<Section>& sender) {
    if (auto brew = core::tool_reclaim::scan_homebrew()) sender.send(*brew);
  });

  runner::run<Section>(
      works, [&](Section section) { emit(out, std::visit(cmd_inventory::ToEvent{}, std::move(section))); },
      [&] {
        if (cache != nullptr && cache_file) {
          std::lock_guard guard(cache->lock);
          // A worker that failed holding the lock may have left the cache half updated.
          if (!cache->poisoned) cache->cache.save(*cache_file);
        }
        emit(out, dto::InventoryFinished{});
      });
}

}  // namespace commands
}  // namespace velloran_agent
