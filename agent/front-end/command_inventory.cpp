// "inventory": every developer-tool section (six toolchain kinds, emulators, simulators, Docker,
// Homebrew) measured at the same time, each written the moment its worker has it, so that a slow
// tool holds back nothing but its own section.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "commands.hpp"
#include "folder_size/browse_cache.hpp"
#include "inventory/declarations.hpp"
#include "inventory/docker.hpp"
#include "inventory/emulators.hpp"
#include "inventory/simulators.hpp"
#include "inventory/toolchains.hpp"
#include "runner.hpp"
#include "text.hpp"
#include "tool_reclaim/homebrew.hpp"
#include "types.hpp"

namespace velloran_agent {
namespace cmd_inventory {

namespace core = velloran_core;

// What one inventory worker sends.
using Section = std::variant<core::inventory::ToolchainGroup, std::vector<core::inventory::AvdDevice>,
                             core::inventory::SimulatorSection, core::inventory::DockerSection,
                             core::tool_reclaim::HomebrewSection>;

namespace {

// Turns each worker's section into its event; only the emulator list needs work here, its devices'
// sizes summed with add_bytes into the section total.
struct ToEvent {
  dto::Event operator()(core::inventory::ToolchainGroup&& g) const { return dto::InventoryToolchain{std::move(g)}; }
  dto::Event operator()(std::vector<core::inventory::AvdDevice>&& devices) const {
    uint64_t total = 0;
    for (const auto& d : devices) total = core::types::add_bytes(total, d.size_bytes);
    return dto::InventoryEmulators{std::move(devices), total};
  }
  dto::Event operator()(core::inventory::SimulatorSection&& s) const { return dto::InventorySimulators{std::move(s)}; }
  dto::Event operator()(core::inventory::DockerSection&& s) const { return dto::InventoryDocker{std::move(s)}; }
  dto::Event operator()(core::tool_reclaim::HomebrewSection&& s) const { return dto::InventoryHomebrew{s}; }
};

}  // namespace
}  // namespace cmd_inventory

namespace commands {

Done inventory(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  namespace inv = core::inventory;
  using cmd_inventory::Section;

  // This command's own words and status for a missing home folder.
  const auto dirs = require_home(Failure{"could not resolve home directory", 2});
  if (!dirs) return dirs.error();
  const std::filesystem::path& home = dirs->home;

  emit(out, dto::InventoryStarted{});

  // The shared folder-size cache is opened once and every worker borrows it through this raw
  // pointer, so `opened` must stay alive until the run and its final save are done.
  const core::folder_size::OpenedCache opened = core::folder_size::open_shared();
  core::folder_size::SharedCache* cache = opened.get();

  // Declarations are read once before any worker starts and shared by all toolchain workers; the
  // scope event reports which roots were scanned and how many manifests were read.
  const inv::Declarations declarations = inv::scan_declarations(home);
  dto::InventoryScope scope;
  for (const auto& root : declarations.roots) scope.scanned_roots.push_back(core::text::display_text(root));
  scope.projects_scanned = declarations.manifests_read;
  emit(out, scope);

  std::vector<runner::Work<Section>> works;
  // One worker per toolchain kind: the kind is captured by value because the loop variable
  // changes, while home, declarations and the cache are shared by reference; a kind that yields no
  // group sends nothing.
  for (unsigned kind = 0; kind < inv::kToolchainKinds; ++kind) {
    works.emplace_back([&, kind](const runner::Sender<Section>& sender) {
      if (auto group = inv::toolchain_group(kind, home, declarations, cache)) sender.send(std::move(*group));
    });
  }
  works.emplace_back([&](const runner::Sender<Section>& sender) { sender.send(inv::scan_avds(home, cache)); });
  works.emplace_back([&](const runner::Sender<Section>& sender) { sender.send(inv::scan_simulators(home, cache)); });
  works.emplace_back([&](const runner::Sender<Section>& sender) { sender.send(inv::scan_docker(home, cache)); });
  // When the Homebrew scan finds nothing, no Homebrew section is sent at all rather than an empty
  // one.
  works.emplace_back([&](const runner::Sender<Section>& sender) {
    if (auto brew = core::tool_reclaim::scan_homebrew()) sender.send(*brew);
  });

  // Each section is turned into an event and written as its worker sends it, so the order follows
  // which tool finishes first; the last callback saves the cache before the finished event.
  runner::run<Section>(
      works, [&](Section section) { emit(out, std::visit(cmd_inventory::ToEvent{}, std::move(section))); },
      [&] {
        opened.save();
        emit(out, dto::InventoryFinished{});
      });
  return {};
}

}  // namespace commands
}  // namespace velloran_agent
