// Build artefacts of projects: the artefact table and its markers, the walk's limits, the
// measurement, the project and volume texts, the device workers and the folders reached twice.
#include "scanner/dev_projects.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "machine.hpp"
#include "safety/whitelist.hpp"
#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

// The first line written into the CACHEDIR.TAG file below. With that file present, ".cache" is
// offered as a self-declared cache; the "untagged" folder without it is not offered.
const std::string kSignature = "Signature: 8a477f597d28d172789f06886806bc55";

// ---- Build artefacts ----

using velloran_core::safety::Whitelist;
using velloran_core::scanner::ArtifactLabels;
using velloran_core::scanner::Items;
using velloran_core::scanner::Machine;
using velloran_core::scanner::OfferedFolders;
using velloran_core::scanner::push_artifact;
using velloran_core::scanner::scan_build_artifacts_streaming;
using velloran_core::scanner::walk_projects;
using velloran_core::types::Category;
using velloran_core::types::CleanableItem;
using velloran_core::types::OwnerKind;
using velloran_core::types::Risk;
using velloran_core::types::SafetyEvidence;
namespace clk = velloran_core::clock;
using namespace std::chrono_literals;

// One mebibyte, 1,048,576 bytes.
constexpr uint64_t kMiB = 1024 * 1024;
// The on-disk size an artefact must reach to be offered: 5 × 1,048,576 = 5,242,880 bytes. A folder
// taking exactly this is offered; one taking 4096 bytes less is not.
constexpr uint64_t kFloor = 5 * kMiB;

// A machine on one device and the start-up volume, whatever the test folder really is.
Machine one_volume(std::optional<std::string> volume = std::nullopt) {
  // The first function gives every path device 1, so all roots share one device worker. The second
  // returns the captured volume name for every path. With the default of no name, no "on <volume>"
  // note is added.
  return Machine{[](const fs::path&) { return std::optional<uint64_t>(1); },
                 [volume](const fs::path&) { return volume; }};
}

// An artefact-sized folder: one file of 6 MiB of reserved blocks (sizes count the space on disk).
void fill(const fs::path& folder, uint64_t bytes = 6 * kMiB) { write_allocated(folder / "payload.bin", bytes); }

// Keys are paths relative to `base`, so expectations can be written as short texts. emplace
// refuses an existing key, which turns an artefact offered twice into a test failure instead of a
// silent merge. Because std::map sorts its keys, iterating the result gives alphabetical order.
std::map<std::string, const CleanableItem*> by_relative_path(const Items& items, const fs::path& base) {
  std::map<std::string, const CleanableItem*> out;
  for (const auto& i : items) {
    EXPECT_TRUE(out.emplace(fs::relative(i.path, base).string(), &i).second) << "offered twice: " << i.path;
  }
  return out;
}

// Each call starts at depth 0 with its own empty OfferedFolders. No folder is remembered from an
// earlier call, so repeated walks of one root offer the same artefacts again.
Items walk_root(const fs::path& root, const Whitelist& whitelist = {}, const Machine& machine = one_volume()) {
  OfferedFolders offered;
  Items items;
  walk_projects(root, 0, whitelist, offered, items, machine);
  return items;
}

// The table covers the naming rules. A "target" needs Cargo.toml or pom.xml beside it, and the
// Rust reading wins when both are there. Names are case-sensitive. A node_modules inside another
// is not offered, and one without package.json is not offered but is still searched. A .venv is
// offered only with a lock file beside it and is otherwise not entered, while a venv is entered. A
// __pycache__ must hold compiled files. A ".cache" needs the tag.
TEST(BuildArtifacts, RecognisesFoldersByNameAndMarker) {
  ScopedMachine machine;
  const fs::path root = machine.home() / "Code";
  struct Case {
    const char* artefact;              // relative to root
    std::vector<const char*> markers;  // files beside it (relative to root)
    const char* description;           // nullptr: not offered
    const char* toolchain;
  };
  const Case cases[] = {
      {"rust/target", {"rust/Cargo.toml", "rust/pom.xml"}, "Rust build output for rust", "Rust"},
      {"maven/target", {"maven/pom.xml"}, "Maven build output for maven", "Maven"},
      {"plain/target", {}, nullptr, nullptr},
      // "plain/target" is searched like any folder: the project inside it is found.
      {"plain/target/web/dist", {"plain/target/web/package.json"}, "Build output for web", "Node"},
      {"js/node_modules", {"js/package.json"}, "JavaScript dependencies for js", "Node"},
      {"js/node_modules/dep/node_modules", {"js/node_modules/dep/package.json"}, nullptr, nullptr},
      {"loose/node_modules", {}, nullptr, nullptr},
      {"loose/node_modules/pkg/.next",
       {"loose/node_modules/pkg/package.json"},
       "Next.js build cache for pkg",
       "Next.js"},
      {"py/venv", {"py/venv/pyvenv.cfg"}, nullptr, nullptr},
      {"py/venv/lib/__pycache__",
       {"py/venv/lib/__pycache__/mod.cpython-312.pyc"},
       "Python bytecode cache for lib",
       "Python"},
      {"py/.venv", {"py/.venv/pyvenv.cfg"}, nullptr, nullptr},
      {"py/.venv/lib/__pycache__", {"py/.venv/lib/__pycache__/mod.pyc"}, nullptr, nullptr},
      {"pyok/.venv", {"pyok/.venv/pyvenv.cfg", "pyok/uv.lock"}, "Python virtual environment for pyok", "Python"},
      {"pyok/.nox", {}, "Nox session environments for pyok", "Python"},
      {"pysrc/__pycache__", {"pysrc/__pycache__/mod.py"}, nullptr, nullptr},
      {"case/Target", {"case/Cargo.toml"}, nullptr, nullptr},
      {"case/Node_Modules", {"case/package.json"}, nullptr, nullptr},
      {"tagged/.cache", {}, "Self-declared cache (CACHEDIR.TAG) for tagged", "Cache"},
      {"untagged/.cache", {}, nullptr, nullptr},
      {"untagged/.cache/inner/node_modules", {"untagged/.cache/inner/package.json"}, nullptr, nullptr},
      {"dotnet/bin", {"dotnet/App.csproj"}, ".NET build output for dotnet", ".NET"},
      {"dotnet/obj", {}, ".NET build output for dotnet", ".NET"},
      {"xcode/DerivedData", {}, "Xcode build output for xcode", "Xcode"},
      {"gradle/build", {"gradle/build.gradle.kts"}, "Gradle build output for gradle", "Gradle"},
      {"gradle/.gradle", {}, "Gradle project cache for gradle", "Gradle"},
      {"tf/.terragrunt-cache", {"tf/terragrunt.hcl"}, "Terragrunt cache for tf", "Terragrunt"},
  };
  // Every artefact gets a 6 MiB payload, above the 5 MiB floor, so size never decides a row here.
  // Markers are empty files, since only their presence counts.
  for (const auto& c : cases) {
    fill(root / c.artefact);
    for (const char* marker : c.markers) write_file(root / marker, "");
  }
  write_file(root / "tagged/.cache/CACHEDIR.TAG", kSignature + "\n");
  // The Xcode project marker is itself a folder, so it is made as one. Without it "DerivedData"
  // would have nothing marking its project.
  fs::create_directories(root / "xcode/App.xcodeproj");  // a project bundle is a folder

  const Items items = walk_root(root);
  const auto found = by_relative_path(items, root);
  for (const auto& c : cases) {
    const auto it = found.find(c.artefact);
    // A null description means the walk must not offer this folder at all.
    if (!c.description) {
      EXPECT_EQ(it, found.end()) << c.artefact;
      continue;
    }
    ASSERT_NE(it, found.end()) << c.artefact;
    EXPECT_EQ(it->second->description, c.description) << c.artefact;
    EXPECT_EQ(it->second->toolchain, std::optional<std::string_view>(c.toolchain)) << c.artefact;
  }
  // The item count must equal the number of offered rows, so nothing outside the table was
  // offered.
  size_t offered = 0;
  for (const auto& c : cases) offered += c.description != nullptr;
  EXPECT_EQ(items.size(), offered);

  // One item's remaining fields are checked. Its size is the payload's allocated blocks. Its owner
  // is a Project named after the folder that holds the artefact, with no bundle id. It is not
  // elevated and has no holder.
  const CleanableItem& rust = *found.at("rust/target");
  EXPECT_EQ(rust.category, Category::BuildArtifact);
  EXPECT_EQ(rust.risk, Risk::Low);
  EXPECT_EQ(rust.size_bytes, allocated(root / "rust/target/payload.bin"));
  ASSERT_TRUE(rust.owner);
  EXPECT_EQ(rust.owner->name, "rust");
  EXPECT_EQ(rust.owner->kind, OwnerKind::Project);
  EXPECT_FALSE(rust.owner->bundle_id);
  EXPECT_EQ(rust.evidence, SafetyEvidence::for_item(Category::BuildArtifact, "rust"));
  EXPECT_FALSE(rust.needs_elevation);
  EXPECT_FALSE(rust.held_by);
}

// This test covers the depth limit, both kinds of whitelist cover, the size floor counted in
// blocks, and links. It expects only two of the seven projects to be offered.
TEST(BuildArtifacts, DepthWhitelistAndSizeFloor) {
  ScopedMachine machine;
  const fs::path root = machine.home() / "Code";
  const auto project = [&](const std::string& rel, uint64_t bytes = 6 * kMiB) {
    write_file(root / rel / "package.json", "{}");
    fill(root / rel / "node_modules", bytes);
  };
  // Node_modules five levels down is offered; the next line puts one six levels down, past the
  // walk's limit.
  project("1/2/3/4");    // node_modules five levels below the root
  project("1/2/3/4/5");  // six levels
  project("kept");
  project("private/app");
  project("under");
  project("exact");
  project("linked");
  // The floor is on the space taken: one block short of it is not offered.
  write_allocated(root / "under/node_modules/payload.bin", kFloor - 4096);
  // Overwriting the payload with exactly 5,242,880 allocated bytes shows that the floor itself is
  // enough.
  write_allocated(root / "exact/node_modules/payload.bin", kFloor);
  // A link counts its own blocks (a block where its target is long), never its target's: with
  // them this one is a block short as well.
  write_allocated(root / "big.bin", 64 * kMiB);
  // The link points at 64 MiB. If the walk counted the target, this artefact would pass the floor
  // easily.
  fs::create_symlink(root / "big.bin", root / "linked/node_modules/big-link.bin");
  // The payload is sized so that payload plus the link's own blocks come to the floor minus one
  // 4096-byte block. The artefact is offered only if the target is wrongly counted.
  write_allocated(root / "linked/node_modules/payload.bin",
                  kFloor - 4096 - allocated(root / "linked/node_modules/big-link.bin"));
  // A link to a folder full of projects is never followed.
  fs::create_symlink(root / "1", root / "shortcut");

  // The first pattern covers the artefact itself. The second covers a parent folder, which must
  // hide the artefact below it as well.
  Whitelist whitelist;
  whitelist.add_pattern("~/Code/kept/node_modules", machine.home());
  whitelist.add_pattern("~/Code/private", machine.home());
  const Items items = walk_root(root, whitelist);
  const auto found = by_relative_path(items, root);
  std::vector<std::string> offered;
  for (const auto& [path, item] : found) offered.push_back(path);
  // The map gives alphabetical order, so "1/2/3/4/node_modules" comes before "exact/node_modules".
  // The six-level, whitelisted, under-floor and linked projects are all absent.
  EXPECT_EQ(offered, (std::vector<std::string>{"1/2/3/4/node_modules", "exact/node_modules"}));
  EXPECT_EQ(found.at("exact/node_modules")->size_bytes, kFloor);
}

// An artefact's size is the space its files take on disk, as everywhere else in the scan: many
// small files take far more than their lengths (a block each), a sparse file far less, a link
// with a long target a block of its own, and deleting the folder frees what they take. Files
// linked from a package store outside it stay there: they free nothing.
TEST(BuildArtifacts, SizeIsTheSpaceTheFilesTakeOnDisk) {
  ScopedMachine machine;
  const fs::path root = machine.home() / "Code";
  for (const char* project : {"small", "sparse", "mixed", "store-linked", "store-only"})
    write_file(root / project / "package.json", "{}");

  // One-kilobyte files until they take the floor on disk, while their lengths stay far below it.
  const fs::path small = root / "small/node_modules";
  // `taken` adds each file's allocated blocks and `lengths` adds 1024 per file. Files are spread
  // 100 to a "pkg" folder until the blocks reach the floor.
  uint64_t taken = 0, lengths = 0;
  for (int i = 0; taken < kFloor; ++i) {
    const fs::path file = small / ("pkg" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".js");
    write_file(file, std::string(1024, 'x'));
    taken += allocated(file);
    lengths += 1024;
  }
  // If 1 KiB files take no more than their length, blocks and lengths cannot be told apart, so the
  // test is skipped rather than run meaninglessly.
  if (lengths >= kFloor) GTEST_SKIP() << "this file system gives a 1 KiB file no more than 1 KiB";
  // A sparse 500 MiB file takes almost no blocks, so its artefact stays under the floor and must
  // not be offered.
  write_sparse(root / "sparse/node_modules/bundle.js.map", 500 * kMiB);
  write_allocated(root / "mixed/node_modules/payload.bin", 6 * kMiB);
  write_sparse(root / "mixed/node_modules/hole.bin", 100 * kMiB);
  fs::create_directories(root / "mixed/node_modules/.bin");
  // A 120-character target is long enough for the link to take a block of its own, which must be
  // counted in "mixed".
  fs::create_symlink(std::string(120, 'x'), root / "mixed/node_modules/.bin/tool");
  // The package store sits outside every project. Its files reach the artefacts only through hard
  // links, and deleting an artefact would not free them.
  const fs::path store = machine.home() / ".pnpm-store/v3/files";
  write_allocated(store / "00/lib.js", 8 * kMiB);
  write_allocated(store / "01/lib.js", 8 * kMiB);
  fill(root / "store-linked/node_modules");
  fs::create_directories(root / "store-linked/node_modules/.pnpm/lib");
  // "store-linked" holds its own 6 MiB payload plus a hard link to an 8 MiB store file. Only the
  // payload may be counted.
  fs::create_hard_link(store / "00/lib.js", root / "store-linked/node_modules/.pnpm/lib/index.js");
  fs::create_directories(root / "store-only/node_modules/lib");
  // "store-only" holds nothing but a hard link, so it counts as zero and is not offered.
  fs::create_hard_link(store / "01/lib.js", root / "store-only/node_modules/lib/index.js");

  const Items items = walk_root(root);
  const auto found = by_relative_path(items, root);
  struct Case {
    const char* artefact;
    std::optional<uint64_t> size;  // absent: not offered
  };
  const Case cases[] = {
      {"small/node_modules", taken},
      {"sparse/node_modules", std::nullopt},
      {"mixed/node_modules", allocated(root / "mixed/node_modules/payload.bin") +
                                 allocated(root / "mixed/node_modules/hole.bin") +
                                 allocated(root / "mixed/node_modules/.bin/tool")},
      {"store-linked/node_modules", allocated(root / "store-linked/node_modules/payload.bin")},
      {"store-only/node_modules", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto it = found.find(c.artefact);
    if (!c.size) {
      EXPECT_EQ(it, found.end()) << c.artefact;
      continue;
    }
    ASSERT_NE(it, found.end()) << c.artefact;
    EXPECT_EQ(it->second->size_bytes, *c.size) << c.artefact;
    // freed_bytes measures what deleting the folder frees. The reported size must equal it, not
    // merely the sum of blocks.
    EXPECT_EQ(it->second->size_bytes, velloran_test::freed_bytes({it->second->path})) << c.artefact;
  }
  // Exactly the three measured artefacts are offered: "small", "mixed" and "store-linked".
  EXPECT_EQ(found.size(), 3u);
}

// Pods and .gradle inside a platform folder take their project's name from a marker above that
// folder: pubspec.yaml in "flutter", package.json in "rn". With no such marker, as in "native",
// the platform folder's own name "ios" is used.
TEST(BuildArtifacts, PlatformFoldersBelongToTheProjectAroundThem) {
  ScopedMachine machine;
  const fs::path root = machine.home() / "Code";
  for (const char* app : {"flutter", "native"}) {
    write_file(root / app / "ios/Podfile", "");
    fill(root / app / "ios/Pods");
  }
  write_file(root / "flutter/pubspec.yaml", "");
  write_file(root / "rn/package.json", "{}");
  write_file(root / "rn/android/build.gradle", "");
  fill(root / "rn/android/.gradle");
  const Items items = walk_root(root);
  const auto found = by_relative_path(items, root);
  EXPECT_EQ(found.at("flutter/ios/Pods")->description, "CocoaPods dependencies for flutter");
  EXPECT_EQ(found.at("native/ios/Pods")->description, "CocoaPods dependencies for ios");
  EXPECT_EQ(found.at("rn/android/.gradle")->description, "Gradle project cache for rn");
  EXPECT_EQ(found.at("flutter/ios/Pods")->owner->name, "flutter");

  // A root named ios is its own project, whatever lies above it.
  const auto at_root = walk_root(root / "flutter/ios");
  // When the walk starts at "flutter/ios", the pubspec.yaml above the root is not consulted, so
  // the only item is named after "ios".
  ASSERT_EQ(at_root.size(), 1u);
  EXPECT_EQ(at_root[0].description, "CocoaPods dependencies for ios");
}

TEST(BuildArtifacts, OtherVolumesAndSyncedFoldersSaySo) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const fs::path work = home / "Code/app";
  write_file(work / "package.json", "{}");
  fill(work / "node_modules");
  const auto plain = walk_root(home / "Code");
  ASSERT_EQ(plain.size(), 1u);
  // The plain after-effect is kept so the expected texts can show that the volume and sync notes
  // are put in front of it.
  const std::string after = plain[0].evidence.after_effect;

  // Naming an off-boot volume does three things: it appends " — on Work" to the description, puts
  // the "Frees space on Work" sentence before the after-effect, and raises risk to Medium.
  const auto on_work = walk_root(home / "Code", {}, one_volume("Work"));
  ASSERT_EQ(on_work.size(), 1u);
  EXPECT_EQ(on_work[0].description, "JavaScript dependencies for app \u2014 on Work");
  EXPECT_EQ(on_work[0].evidence.after_effect, "Frees space on Work, not on this Mac's disk. " + after);
  EXPECT_EQ(on_work[0].risk, Risk::Medium);

  const fs::path cloud = home / "Library/CloudStorage";
  const std::string proj_after = SafetyEvidence::for_item(Category::BuildArtifact, "proj").after_effect;
  const std::pair<std::string, std::string> services[] = {
      {"GoogleDrive-someone@example.com", "Google Drive"},
      {"Box", "Box"},
      {"Dropbox-Personal", "Dropbox"},
      {"OneDrive-Personal", "OneDrive"},
  };
  // Each folder under Library/CloudStorage is walked as its own root. Its description names the
  // service, its after-effect opens with the warning about other devices, and its risk is Medium.
  for (const auto& [folder, service] : services) {
    write_file(cloud / folder / "proj/package.json", "{}");
    fill(cloud / folder / "proj/node_modules");
    const auto items = walk_root(cloud / folder);
    ASSERT_EQ(items.size(), 1u) << folder;
    EXPECT_EQ(items[0].description, "JavaScript dependencies for proj \u2014 synced by " + service);
    EXPECT_EQ(items[0].evidence.after_effect,
              "Synced by " + service + ": deleting it here also deletes it on your other devices. " + proj_after);
    EXPECT_EQ(items[0].risk, Risk::Medium);
  }
  // Both: the sync note wraps the volume note.
  const auto both = walk_root(cloud / "Box", {}, one_volume("Work"));
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].description, "JavaScript dependencies for proj \u2014 on Work \u2014 synced by Box");
  EXPECT_EQ(both[0].evidence.after_effect,
            "Synced by Box: deleting it here also deletes it on your other devices. Frees space on Work, not on "
            "this Mac's disk. " +
                proj_after);

  // Three more places are checked: an iCloud Drive project folder, a sync folder directly in the
  // home, and the Desktop.
  for (const char* rel : {"Library/Mobile Documents/com~apple~CloudDocs/Projects/x", "Dropbox/x", "Desktop/x"}) {
    write_file(home / rel / "package.json", "{}");
    fill(home / rel / "node_modules");
  }
  EXPECT_EQ(walk_root(home / "Library/Mobile Documents/com~apple~CloudDocs/Projects")[0].description,
            "JavaScript dependencies for x \u2014 synced by iCloud Drive");
  EXPECT_EQ(walk_root(home / "Dropbox")[0].description, "JavaScript dependencies for x \u2014 synced by Dropbox");
  // The Desktop is synced only while iCloud Drive keeps a Desktop folder.
  EXPECT_EQ(walk_root(home / "Desktop")[0].description, "JavaScript dependencies for x");
  // Making iCloud Drive's Desktop folder flips the Desktop's answer on the next walk, so the check
  // reads the disk each time.
  fs::create_directories(home / "Library/Mobile Documents/com~apple~CloudDocs/Desktop");
  EXPECT_EQ(walk_root(home / "Desktop")[0].description, "JavaScript dependencies for x \u2014 synced by iCloud Drive");
}

// last_used is the newest modification time among everything inside the artefact, folders
// included. With nothing newer inside, it falls back to the folder's own time.
TEST(BuildArtifacts, LastUseIsTheNewestChangeInside) {
  ScopedMachine machine;
  const fs::path artefact = machine.home() / "Code/app/node_modules";
  write_file(machine.home() / "Code/app/package.json", "{}");
  fill(artefact / "old");
  write_file(artefact / "lib/fresh.js", "today");
  const auto year_ago = std::chrono::system_clock::now() - 24h * 365;
  const auto written = std::chrono::system_clock::now() - 1h;
  // Every entry except fresh.js is set a year back, so fresh.js alone can supply the newest time.
  for (const auto& p : {artefact / "old/payload.bin", artefact / "old", artefact / "lib", artefact})
    set_mtime(p, year_ago);
  set_mtime(artefact / "lib/fresh.js", written);
  const auto items = walk_root(machine.home() / "Code");
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0].last_used);
  // Times are compared in whole seconds since the epoch, so finer timestamp precision on the file
  // system cannot fail the test.
  EXPECT_EQ(clk::epoch_seconds(*items[0].last_used), clk::epoch_seconds(written));

  // With nothing newer inside, the folder's own time.
  set_mtime(artefact / "lib/fresh.js", year_ago);
  set_mtime(artefact / "lib", year_ago);
  const auto quiet = walk_root(machine.home() / "Code");
  EXPECT_EQ(clk::epoch_seconds(*quiet[0].last_used), clk::epoch_seconds(year_ago));
}

// Device 7 holds "outside" and "inside", and device 9 holds "other". The result must show one
// worker thread per device, none on the calling thread, and the root inside the home walked first
// on its device.
TEST(BuildArtifacts, OneWorkerPerDeviceWithHomeRootsFirst) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const fs::path outside = machine.system().root() / "Volumes/Ext/Projects";
  const fs::path inside = home / "Code";
  const fs::path other = machine.system().root() / "Volumes/Fast/Work";
  for (const fs::path& root : {outside, inside, other}) {
    write_file(root / "p/package.json", "{}");
    fill(root / "p/node_modules");
  }
  // Two roots on device 7, one on device 9; the root inside the home is listed second.
  const Machine machine_facts{
      [&](const fs::path& p) { return std::optional<uint64_t>(p == other ? 9 : 7); },
      [](const fs::path&) { return std::optional<std::string>(); },
  };
  std::mutex lock;
  std::vector<std::pair<fs::path, std::thread::id>> batches;
  const auto caller = std::this_thread::get_id();
  const Items all = scan_build_artifacts_streaming(
      {outside, inside, other}, home, {},
      [&](Items batch) {
        std::lock_guard guard(lock);
        for (const auto& i : batch) batches.emplace_back(i.path, std::this_thread::get_id());
      },
      machine_facts);
  ASSERT_EQ(all.size(), 3u);
  ASSERT_EQ(batches.size(), 3u);
  std::map<fs::path, std::thread::id> thread_of;
  std::vector<fs::path> device7_order;
  for (const auto& [path, id] : batches) {
    thread_of[path] = id;
    EXPECT_NE(id, caller);
    if (path != other / "p/node_modules") device7_order.push_back(path);
  }
  // Both roots on device 7 were streamed from one thread; the root on device 9 came from another.
  EXPECT_EQ(thread_of[outside / "p/node_modules"], thread_of[inside / "p/node_modules"]);
  EXPECT_NE(thread_of[outside / "p/node_modules"], thread_of[other / "p/node_modules"]);
  // "inside" was listed second but is reported first on device 7, because roots under the home run
  // before the others on each device.
  EXPECT_EQ(device7_order, (std::vector<fs::path>{inside / "p/node_modules", outside / "p/node_modules"}));
}

// The merged result is sorted by size, largest first. Each root with findings streams exactly one
// batch, and the empty "src" root streams none.
TEST(BuildArtifacts, ResultIsSortedAndEveryRootWithFindingsIsOneBatch) {
  ScopedMachine machine;
  const fs::path a = machine.home() / "Code", b = machine.home() / "Developer", empty = machine.home() / "src";
  fs::create_directories(empty);
  for (const auto& [root, sizes] :
       {std::pair{a, std::vector<uint64_t>{6, 9}}, std::pair{b, std::vector<uint64_t>{7}}}) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      const fs::path project = root / ("p" + std::to_string(i));
      write_file(project / "package.json", "{}");
      fill(project / "node_modules", sizes[i] * kMiB);
    }
  }
  std::mutex lock;
  std::vector<size_t> batch_sizes;
  const Items all = scan_build_artifacts_streaming({a, b, empty}, machine.home(), {}, [&](Items batch) {
    std::lock_guard guard(lock);
    batch_sizes.push_back(batch.size());
  });
  std::vector<uint64_t> sizes;
  for (const auto& i : all) sizes.push_back(i.size_bytes / kMiB);
  EXPECT_EQ(sizes, (std::vector<uint64_t>{9, 7, 6}));
  // Batches come from different threads in no fixed order, so their sizes are sorted before
  // comparing.
  std::sort(batch_sizes.begin(), batch_sizes.end());
  EXPECT_EQ(batch_sizes, (std::vector<size_t>{1, 2}));

  bool called = false;
  // With no roots at all, the result is empty and the callback is never called.
  EXPECT_TRUE(scan_build_artifacts_streaming({}, machine.home(), {}, [&](Items) { called = true; }).empty());
  EXPECT_FALSE(called);
}

// Many artefacts in one root are measured by several threads at once: each is offered once, with
// its own size and project, in the order the walk found them.
TEST(BuildArtifacts, ManyArtefactsOfOneRootKeepTheirOwnFiguresAndOrder) {
  ScopedMachine machine;
  const fs::path root = machine.home() / "Code";
  constexpr int kProjects = 40;
  // Project i gets 6 + i MiB, so every artefact has a different size. A size or owner mixed up
  // between threads would show as a mismatch.
  for (int i = 0; i < kProjects; ++i) {
    const fs::path project = root / ("p" + std::to_string(i));
    write_file(project / "package.json", "{}");
    fill(project / "node_modules", static_cast<uint64_t>(6 + i) * kMiB);
  }
  const Items items = walk_root(root);
  ASSERT_EQ(items.size(), static_cast<size_t>(kProjects));
  const auto found = by_relative_path(items, root);
  for (int i = 0; i < kProjects; ++i) {
    const std::string name = "p" + std::to_string(i);
    const auto it = found.find(name + "/node_modules");
    ASSERT_NE(it, found.end()) << name;
    // Each item carries its own payload's allocated size and its own project name, not a
    // neighbour's.
    EXPECT_EQ(it->second->size_bytes, allocated(it->second->path / "payload.bin")) << name;
    EXPECT_EQ(it->second->owner->name, name);
  }
  // The same walk again gives the same list in the same order.
  const Items again = walk_root(root);
  ASSERT_EQ(again.size(), items.size());
  for (size_t k = 0; k < items.size(); ++k) EXPECT_EQ(again[k].path, items[k].path);
}

// A configured folder inside a conventional one, and a second spelling of one folder (as a
// case-insensitive disk gives): each artefact is offered once, the first time it is reached.
TEST(BuildArtifacts, AFolderReachedThroughTwoRootsIsOfferedOnce) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  write_file(home / "Developer/app/package.json", "{}");
  fill(home / "Developer/app/node_modules");
  write_file(home / "Projects/site/package.json", "{}");
  fill(home / "Projects/site/node_modules");
  // The lower-case link is a second spelling of "Projects", just as a case-insensitive disk would
  // offer one.
  fs::create_symlink(home / "Projects", home / "projects");

  std::atomic<size_t> streamed = 0;
  // The roots overlap twice: "Developer/app" lies inside "Developer", and "projects" reaches the
  // same folder as "Projects". One scan must offer each artefact only once, at its first arrival.
  const Items all =
      scan_build_artifacts_streaming({home / "Developer", home / "Developer/app", home / "Projects", home / "projects"},
                                     home, {}, [&](Items batch) { streamed += batch.size(); });
  const auto found = by_relative_path(all, home);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(found.count("Developer/app/node_modules"));
  EXPECT_TRUE(found.count("Projects/site/node_modules"));
  // The real volume answers here: a temp folder on a volume of its own (a tmpfs /tmp) is named.
  const auto volume = velloran_core::machine::off_boot_volume(home);
  EXPECT_EQ(found.at("Developer/app/node_modules")->description,
            "JavaScript dependencies for app" + (volume ? " \u2014 on " + *volume : std::string()));
  // The streamed count also equals two, so a repeat is dropped before it is streamed, not only in
  // the merged result.
  EXPECT_EQ(streamed.load(), 2u);
}

}  // namespace
}  // namespace velloran_test
