// The space map: which bucket every entry of the home folder goes to, how a bucket is measured,
// the closing arithmetic, and the walk that measures one large tree on several threads.
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "space_map/space_map.hpp"
#include "support/agent_harness.hpp"
#include "support/kept_figures.hpp"
#include "support/scoped_home.hpp"
#include "support/size_printers.hpp"
#include "support/unprivileged.hpp"

namespace velloran_core {
namespace {

namespace fs = std::filesystem;
using folder_size::SizePair;
using space_map::Bucket;
using space_map::BucketPlan;
using velloran_test::allocated;
using velloran_test::TempDir;
using velloran_test::write_blocks;
using velloran_test::write_file;

// One bucket measured on its own.
Bucket measure_alone(const BucketPlan& plan, folder_size::SharedCache* cache) {
  // Keeps only the bucket and drops the record of files with links elsewhere that measure also
  // returns.
  return space_map::measure(plan, cache).bucket;
}
using velloran_test::write_sparse;

// A set makes the comparison ignore the order of roots within a bucket.
std::set<std::string> texts(const std::vector<fs::path>& paths) {
  std::set<std::string> s;
  for (const auto& p : paths) s.insert(p.string());
  return s;
}

std::map<std::string, std::set<std::string>> roots_by_key(const std::vector<BucketPlan>& plans) {
  std::map<std::string, std::set<std::string>> m;
  // A later plan with the same key would replace the earlier entry in the map.
  for (const auto& p : plans) m[std::string(p.key)] = texts(p.roots);
  return m;
}

// A folder on another device than `here`, for project roots on an external volume; none when
// this machine has no such folder to stand in.
std::optional<fs::path> other_device(const fs::path& here) {
  // Returns the first of these pseudo-filesystem folders that exists and is not on the same volume
  // as `here`. This machine may have none of them.
  for (const char* candidate : {"/dev/shm", "/proc", "/sys"}) {
    if (fs::is_directory(candidate) && !space_map::same_volume(candidate, here)) return fs::path(candidate);
  }
  return std::nullopt;
}

TEST(SpaceMapPlan, SortsEveryHomeEntryIntoOneOfTenBuckets) {
  velloran_test::ScopedHome scoped;
  TempDir machine;
  const fs::path system = machine / "system";
  const platform::SystemLayout layout(system);
  const fs::path users = system / "Users";
  const fs::path home = users / "me";
  for (const char* folder : {"Library", ".npm", ".proj", "Applications", "Music", "Movies", "Pictures", "Desktop",
                             "Downloads", "Code", "Code/app", "Misc", "library", "Elsewhere"}) {
    fs::create_directories(home / folder);
  }
  write_file(home / ".zshrc", "export A=1\n");
  write_file(home / "notes.txt", "x");
  fs::create_directories(machine / "real-documents");
  // Documents is a link to a folder outside the home folder. The plan sorts it into home_other,
  // not documents.
  fs::create_directory_symlink(machine / "real-documents", home / "Documents");
  // In other_users, Shared, bob and stray-file are expected, while Guest and .localized are not.
  for (const char* user : {"Shared", "Guest", "bob"}) fs::create_directories(users / user);
  write_file(users / ".localized", "");
  write_file(users / "stray-file", "");

  // Outside the home folder: one on its volume, one missing, one the same folder as an earlier
  // one under another spelling, one the same folder as a home entry; and, where the machine has
  // one, a folder on another device.
  fs::create_directories(machine / "work/sub");
  fs::create_directories(machine / "other");
  std::vector<fs::path> roots = {
      home / "Code",    home / "Code/app", home / "Desktop",        home / ".proj",
      machine / "work", machine / "gone",  machine / "work/sub/..", machine / "other/../system/Users/me/Misc",
  };
  const auto external = other_device(machine.path());
  if (external) roots.push_back(*external);

  // Always ten plans in the fixed key order checked below, filled from the home folder, the
  // project roots and the system layout.
  const auto plans = space_map::plan(home, roots, layout);
  ASSERT_EQ(plans.size(), 10u);
  const std::vector<std::string> keys = {"app_data",  "tool_caches", "applications", "projects",       "media",
                                         "documents", "downloads",   "home_other",   "shared_library", "other_users"};
  for (size_t i = 0; i < plans.size(); ++i) EXPECT_EQ(plans[i].key, keys[i]);
  EXPECT_EQ(plans[0].name, "App data and caches");
  EXPECT_EQ(plans[0].detail, "~/Library — what your apps store on your behalf");
  EXPECT_EQ(plans[9].name, "Other accounts");
  EXPECT_EQ(plans[9].detail, "Home folders belonging to other users");

  const auto by_key = roots_by_key(plans);
  const auto h = [&](const char* rel) { return (home / rel).string(); };
  using S = std::set<std::string>;
  EXPECT_EQ(by_key.at("app_data"), S{h("Library")});
  EXPECT_EQ(by_key.at("tool_caches"), (S{h(".npm"), h(".proj")})) << "a dot project stays a tool folder";
  EXPECT_EQ(plans[2].roots.front(), system / "Applications") << "the shared folder comes first";
  EXPECT_EQ(by_key.at("applications"), (S{(system / "Applications").string(), h("Applications")}));
  // Code/app sits inside Code. "work/sub/.." is work itself. Desktop stays in documents, .proj
  // stays in tool_caches, the Misc spelled through "other/.." stays in home_other, and the missing
  // "gone" is absent.
  EXPECT_EQ(by_key.at("projects"), (S{h("Code"), (machine / "work").string()}))
      << "a deeper project is inside Code; a second spelling of a folder counts once";
  EXPECT_EQ(by_key.at("media"), (S{h("Music"), h("Movies"), h("Pictures")}));
  EXPECT_EQ(by_key.at("documents"), S{h("Desktop")}) << "a project named Desktop stays in documents";
  EXPECT_EQ(by_key.at("downloads"), S{h("Downloads")});
  EXPECT_EQ(by_key.at("home_other"),
            (S{h("Documents"), h("Misc"), h("library"), h("Elsewhere"), h(".zshrc"), h("notes.txt")}))
      << "a link named Documents is no documents folder; names match exactly";
  EXPECT_EQ(by_key.at("shared_library"), S{(system / "Library").string()});
  EXPECT_EQ(by_key.at("other_users"),
            (S{(users / "Shared").string(), (users / "bob").string(), (users / "stray-file").string()}));

  // Outside the home folder, a missing root counts as off the volume, just like a root on another
  // device.
  const auto off = space_map::off_volume_roots(home, roots);
  std::vector<fs::path> expected_off = {machine / "gone"};
  if (external) expected_off.push_back(*external);
  EXPECT_EQ(off, expected_off);
  // The skip comes after all assertions, so the shared cases are still checked on machines with no
  // other device.
  if (!external) GTEST_SKIP() << "no folder on another device here: the external-volume case is not covered";
}

TEST(SpaceMapPlan, AFolderThatAnotherRootHoldsCountsOnce) {
  velloran_test::ScopedHome scoped;
  TempDir machine;
  const fs::path system = machine / "system";
  const platform::SystemLayout layout(system);
  const fs::path home = system / "Users/me";
  const fs::path srv = machine / "srv";
  for (const fs::path& folder : {home / "Code/x", srv / "code/app/src", srv / "other", system / "Library/Dev/proj",
                                 system / "Users/bob/code", system / "Applications/Tools/proj"}) {
    fs::create_directories(folder);
  }
  // alias and link-root both point at srv/code, and to-home points at the home folder. This lets
  // roots reach folders under other spellings.
  fs::create_directory_symlink(srv / "code", machine / "alias");
  fs::create_directory_symlink(srv / "code", srv / "link-root");
  fs::create_directory_symlink(home, machine / "to-home");

  using Roots = std::vector<fs::path>;
  // Each case gives the project roots passed in and the projects bucket expected. An empty list
  // means the root fell inside another bucket's folder.
  const struct {
    const char* what;
    Roots roots;
    Roots projects;
  } cases[] = {
      {"a project inside another", {srv / "code", srv / "code/app"}, {srv / "code"}},
      {"listed before the one that holds it",
       {srv / "code/app", srv / "code", srv / "other"},
       {srv / "code", srv / "other"}},
      {"three deep", {srv / "code/app/src", srv / "code/app", srv / "code"}, {srv / "code"}},
      {"side by side", {srv / "code/app", srv / "other"}, {srv / "code/app", srv / "other"}},
      {"through a link on the way", {srv / "code", machine / "alias/app"}, {srv / "code"}},
      {"through a link, alone", {machine / "alias/app"}, {machine / "alias/app"}},
      {"a link as the root measures nothing",
       {srv / "link-root", srv / "code/app"},
       {srv / "link-root", srv / "code/app"}},
      {"inside the home folder under another name", {machine / "to-home/Code/x"}, {}},
      {"inside the shared Library", {system / "Library/Dev/proj", system / "Library"}, {}},
      {"inside the applications", {system / "Applications/Tools/proj"}, {}},
      {"inside another account", {system / "Users/bob/code", system / "Users/bob"}, {}},
  };
  for (const auto& c : cases) {
    const auto plans = space_map::plan(home, c.roots, layout);
    ASSERT_EQ(plans.size(), 10u);
    EXPECT_EQ(plans[3].key, "projects");
    EXPECT_EQ(plans[3].roots, c.projects) << c.what;
  }
}

TEST(SpaceMapPlan, UnlistableFoldersLeaveTheirBucketsToTheOtherRules) {
  TempDir machine;
  const platform::SystemLayout layout(machine / "system");
  // Neither the home folder nor the root exists. The applications and shared_library buckets still
  // name their system folders, even though the layout folder was never created.
  const auto plans = space_map::plan(machine / "no-home", {machine / "gone"}, layout);
  ASSERT_EQ(plans.size(), 10u);
  for (const auto& p : plans) {
    if (p.key == "applications") {
      EXPECT_EQ(p.roots, std::vector<fs::path>{machine / "system/Applications"});
    } else if (p.key == "shared_library") {
      EXPECT_EQ(p.roots, std::vector<fs::path>{machine / "system/Library"});
    } else {
      EXPECT_TRUE(p.roots.empty()) << p.key;
    }
  }
}

TEST(SpaceMapVolume, SameVolumeNeedsBothToBeReadable) {
  TempDir tmp;
  fs::create_directories(tmp / "a");
  fs::create_directory_symlink(tmp / "a", tmp / "link");
  // A link is followed, so it shares the volume of its target. A missing path on either side gives
  // false.
  EXPECT_TRUE(space_map::same_volume(tmp / "a", tmp.path()));
  EXPECT_TRUE(space_map::same_volume(tmp / "link", tmp / "a"));
  EXPECT_FALSE(space_map::same_volume(tmp / "missing", tmp / "a"));
  EXPECT_FALSE(space_map::same_volume(tmp / "a", tmp / "missing"));
  if (const auto external = other_device(tmp.path())) {
    EXPECT_FALSE(space_map::same_volume(*external, tmp / "a"));
  }
  // Inside the home folder never counts as off the volume, even when missing.
  EXPECT_TRUE(space_map::off_volume_roots(tmp / "a", {tmp / "a/missing", tmp / "a"}).empty());
}

// Files count by allocated blocks, so the sparse file adds only what it allocates. A missing root
// is reported as unreadable. The link to tree adds nothing, because size_bytes is exactly tree
// plus file.
TEST(SpaceMapMeasure, FilesByBlocksFoldersThroughTheCacheOthersNothing) {
  velloran_test::ScopedHome scoped;
  TempDir tmp;
  write_blocks(tmp / "tree/a", 64 * 1024);
  write_blocks(tmp / "tree/sub/b", 8192);
  write_sparse(tmp / "tree/sparse", 1 << 20);
  write_blocks(tmp / "file", 12 * 1024);
  fs::create_directory_symlink(tmp / "tree", tmp / "link");
  const uint64_t tree = allocated(tmp / "tree/a") + allocated(tmp / "tree/sub/b") + allocated(tmp / "tree/sparse");
  const BucketPlan plan{"media",
                        "Photos, music and video",
                        "~/Pictures, ~/Music, ~/Movies",
                        {tmp / "tree", tmp / "missing", tmp / "file", tmp / "link"}};

  folder_size::SharedCache shared;
  const Bucket b = measure_alone(plan, &shared);
  EXPECT_EQ(b.key, "media");
  EXPECT_EQ(b.name, "Photos, music and video");
  EXPECT_EQ(b.detail, "~/Pictures, ~/Music, ~/Movies");
  EXPECT_EQ(b.roots, plan.roots);
  EXPECT_EQ(b.size_bytes, tree + allocated(tmp / "file"));
  EXPECT_EQ(b.unreadable, std::vector<fs::path>{tmp / "missing"});
  ASSERT_TRUE(velloran_test::kept_figure(shared.cache, tmp / "tree")) << "the folder was recorded";

  // A change deep inside leaves the folder's own time alone: the next map answers from the cache.
  write_blocks(tmp / "tree/sub/c", 256 * 1024);
  EXPECT_EQ(measure_alone(plan, &shared).size_bytes, b.size_bytes);
  EXPECT_GT(measure_alone(plan, nullptr).size_bytes, b.size_bytes);
}

TEST(SpaceMapMeasure, ARootWhoseMeasurementFailsIsUnreadableAndTheOthersStillCount) {
  TempDir tmp;
  for (const char* folder : {"a", "b", "c", "d"}) fs::create_directories(tmp / folder);
  write_blocks(tmp / "file", 8192);
  const BucketPlan plan{"app_data",
                        "App data and caches",
                        "~/Library — what your apps store on your behalf",
                        {tmp / "a", tmp / "b", tmp / "file", tmp / "c", tmp / "d"}};
  // The callback is asked only about folders: tmp/file is counted by its allocated size, not 1000.
  // Any exception type, including a thrown int, marks that root unreadable and leaves the others
  // counted.
  const Bucket b = space_map::measure(plan, [&](const fs::path& folder) {
                     if (folder == tmp / "b") throw std::bad_alloc();
                     if (folder == tmp / "c") throw std::runtime_error("walk failed");
                     if (folder == tmp / "d") throw 7;
                     return folder_size::OwnSize{SizePair{1000, 1000}, {}};
                   }).bucket;
  EXPECT_EQ(b.key, "app_data");
  EXPECT_EQ(b.roots, plan.roots);
  EXPECT_EQ(b.size_bytes, 1000 + allocated(tmp / "file"));
  EXPECT_EQ(b.unreadable, (std::vector<fs::path>{tmp / "b", tmp / "c", tmp / "d"}));

  // A bucket that could not be measured at all is still reported, with every root not read.
  const Bucket none = space_map::unmeasured(plan);
  EXPECT_EQ(none.key, "app_data");
  EXPECT_EQ(none.name, plan.name);
  EXPECT_EQ(none.detail, plan.detail);
  EXPECT_EQ(none.size_bytes, 0u);
  EXPECT_EQ(none.unreadable, plan.roots);
}

// Roots of one bucket holding links of one file count it once, and the bucket names only the files
// with a link in none of its roots.
TEST(SpaceMapMeasure, AFileLinkedFromTwoRootsOfABucketCountsOnceInIt) {
  velloran_test::ScopedHome scoped;
  TempDir tmp;
  write_blocks(tmp / "Music/track", 96 * 1024);
  fs::create_directories(tmp / "Movies");
  // The track has links in Music and Movies, both roots of this bucket, so it counts once.
  fs::create_hard_link(tmp / "Music/track", tmp / "Movies/track");
  write_blocks(tmp / "Music/shared", 64 * 1024);
  // Music/shared also has a link outside every root. It is the one entry expected in
  // linked_outside.
  fs::create_hard_link(tmp / "Music/shared", tmp / "Pictures-elsewhere");
  write_blocks(tmp / "Pictures/p", 8192);
  // top-link is itself a root, so Pictures/p has no link outside the bucket.
  fs::create_hard_link(tmp / "Pictures/p", tmp / "top-link");
  const BucketPlan plan{"media", "n", "d", {tmp / "Music", tmp / "Movies", tmp / "Pictures", tmp / "top-link"}};
  for (folder_size::SharedCache* cache :
       {static_cast<folder_size::SharedCache*>(nullptr), new folder_size::SharedCache}) {
    std::unique_ptr<folder_size::SharedCache> owned(cache);
    // The second round repeats the measurement, with the cache filled on the first pass when there
    // is one, and must give the same figures.
    for (int round = 0; round < 2; ++round) {
      const space_map::MeasuredBucket m = space_map::measure(plan, cache);
      EXPECT_EQ(m.bucket.size_bytes,
                allocated(tmp / "Music/track") + allocated(tmp / "Music/shared") + allocated(tmp / "Pictures/p"));
      ASSERT_EQ(m.linked_outside.size(), 1u) << "only the file with a link outside the bucket";
      EXPECT_EQ(m.linked_outside.begin()->second.allocated_bytes, allocated(tmp / "Music/shared"));
    }
  }
}

// A measured bucket of `bytes`, holding a file of `bytes_each` with links elsewhere for each of
// `linked` (an inode number).
space_map::MeasuredBucket measured(const char* key, uint64_t bytes, std::vector<ino_t> linked,
                                   uint64_t bytes_each = 100) {
  space_map::MeasuredBucket m;
  m.bucket.key = key;
  m.bucket.size_bytes = bytes;
  for (const ino_t inode : linked)
    m.linked_outside.emplace(folder_size::InodeKey{1, inode}, folder_size::LinkedFile{bytes_each, 3, 1});
  return m;
}

// Whatever order the buckets arrive in, a file linked from several counts in the first of them in
// the plan's order; a bucket with no file linked elsewhere is final the moment it arrives, any
// other once every bucket before it has arrived.
TEST(SpaceMapCountedOnce, AFileCountsInTheFirstBucketOfThePlanInEveryArrivalOrder) {
  // Plan order a, b, c, d, e: file 1 in a, c and e; file 2 in c and d; b holds none.
  const auto buckets = [] {
    return std::vector<space_map::MeasuredBucket>{measured("a", 1000, {1}), measured("b", 500, {}),
                                                  measured("c", 700, {1, 2}), measured("d", 300, {2}),
                                                  measured("e", 100, {1})};
  };
  // c: 700 minus file 1 (claimed by a) is 600. d: 300 minus file 2 (claimed by c) is 200. e: 100
  // minus file 1 (claimed by a) is 0.
  const std::map<std::string, uint64_t> expected = {{"a", 1000}, {"b", 500}, {"c", 600}, {"d", 200}, {"e", 0}};
  // Starting sorted, next_permutation visits all 120 arrival orders.
  std::vector<size_t> order = {0, 1, 2, 3, 4};
  do {
    SCOPED_TRACE(fmt::format("arrival order {}", fmt::join(order, " ")));
    space_map::CountedOnce counted(5);
    auto all = buckets();
    std::map<std::string, uint64_t> sizes;
    std::vector<bool> arrived(5, false);
    for (const size_t i : order) {
      arrived[i] = true;
      for (const Bucket& b : counted.arrive(i, std::move(all[i]))) {
        // The key's letter gives its place in the plan: a is 0, b is 1, and so on.
        const size_t at = static_cast<size_t>(b.key[0] - 'a');
        // Final only once nothing before it may still claim one of its files.
        EXPECT_TRUE(at == 1 ||
                    std::all_of(arrived.begin(), arrived.begin() + static_cast<long>(at), [](bool a) { return a; }))
            << b.key;
        // A bucket must come out of arrive only once.
        EXPECT_TRUE(sizes.emplace(b.key, b.size_bytes).second) << b.key << " twice";
      }
      if (i == 1) {
        EXPECT_EQ(sizes.count("b"), 1u) << "b holds no shared file: final at once";
      }
    }
    // Once every bucket has arrived, everything has already come out.
    EXPECT_TRUE(counted.rest().empty());
    EXPECT_EQ(sizes, expected);
  } while (std::next_permutation(order.begin(), order.end()));

  // A bucket that never arrives: the others still come out at the end, in plan order.
  space_map::CountedOnce counted(5);
  auto all = buckets();
  std::vector<std::string> keys;
  // Bucket a never arrives. Only b, which shares nothing, comes out during arrival.
  for (const size_t i : {4u, 3u, 1u, 2u})
    for (const Bucket& b : counted.arrive(i, std::move(all[i]))) keys.push_back(b.key);
  EXPECT_EQ(keys, std::vector<std::string>{"b"});
  // Without a, file 1 first counts in c, so c keeps all 700. d drops to 200 and e drops to 0
  // because c holds both shared files.
  for (const Bucket& b : counted.rest()) keys.push_back(b.key + "=" + std::to_string(b.size_bytes));
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "c=700", "d=200", "e=0"}));
}

// The bucket of `plan` measured as uid/gid 65534, which cannot list folders of mode 700 owned by
// root; absent when the child could not run.
std::optional<std::pair<uint64_t, size_t>> measure_unprivileged(const BucketPlan& plan) {
  // Runs measure_alone in a child as uid/gid 65534. It returns the size and the count of
  // unreadable roots, or nothing if the child could not run.
  return velloran_test::run_as_nobody([&] {
    const Bucket b = measure_alone(plan, nullptr);
    return std::pair<uint64_t, size_t>{b.size_bytes, b.unreadable.size()};
  });
}

TEST(SpaceMapMeasure, AFolderThatCannotBeListedIsUnreadable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the unprivileged user";
  velloran_test::ScopedHome scoped;
  TempDir tmp;
  // Others need search permission on tmp to reach either folder inside it.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  write_blocks(tmp / "closed/a", 8192);
  write_blocks(tmp / "open/b", 8192);
  // Mode 700, owned by root, so the unprivileged child cannot list it and it becomes the one
  // unreadable root.
  fs::permissions(tmp / "closed", fs::perms::owner_all);
  fs::permissions(tmp / "open", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(tmp / "open/b", fs::perms::owner_all | fs::perms::others_read);
  const auto r = measure_unprivileged(BucketPlan{"shared_library", "n", "d", {tmp / "closed", tmp / "open"}});
  ASSERT_TRUE(r) << "the unprivileged child did not run";
  EXPECT_EQ(r->first, allocated(tmp / "open/b"));
  EXPECT_EQ(r->second, 1u);
}

Bucket sized(const char* key, uint64_t bytes) {
  Bucket b;
  b.key = key;
  b.size_bytes = bytes;
  return b;
}

TEST(SpaceMapAssemble, SortsLargestFirstKeepsArrivalOrderOnTiesAndClamps) {
  const auto m = space_map::assemble(
      1000, 400, {sized("a", 10), sized("b", 300), sized("c", 10), sized("d", 0), sized("e", 300), sized("f", 10)});
  std::string order;
  for (const auto& b : m.buckets) order += b.key;
  EXPECT_EQ(order, "beacfd");
  EXPECT_EQ(m.total_bytes, 1000u);
  EXPECT_EQ(m.free_bytes, 400u);
  EXPECT_EQ(m.used_bytes, 600u);
  EXPECT_EQ(m.accounted_bytes, 630u);
  EXPECT_EQ(m.unaccounted_bytes, 0u) << "buckets beyond the used space leave nothing unaccounted";

  struct Case {
    uint64_t total, free, bucket, used, unaccounted;
  };
  for (const Case c :
       {Case{1000, 400, 100, 600, 500}, Case{400, 1000, 100, 0, 0}, Case{0, 0, 0, 0, 0}, Case{1000, 1000, 0, 0, 0}}) {
    const auto r = space_map::assemble(c.total, c.free, {sized("x", c.bucket)});
    EXPECT_EQ(r.used_bytes, c.used) << c.total << "/" << c.free;
    EXPECT_EQ(r.accounted_bytes, c.bucket);
    EXPECT_EQ(r.unaccounted_bytes, c.unaccounted) << c.total << "/" << c.free;
  }
}

std::string numbered(char prefix, int n) {
  std::string name(1, prefix);
  name += std::to_string(n);
  return name;
}

// A tree with many folders, hard links across its branches, links, sparse and empty files.
void build_mixed_tree(const fs::path& root) {
  uint64_t n = 0;
  std::vector<fs::path> linkable;
  // 6×5×4 gives 120 folders with 4 files each. Every seventh file is sparse, the one after it is
  // empty, and the rest get 512 to 11776 bytes and may be hard-linked.
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      for (int c = 0; c < 4; ++c) {
        const fs::path folder = root / numbered('a', a) / numbered('b', b) / numbered('c', c);
        fs::create_directories(folder);
        for (int f = 0; f < 4; ++f) {
          const fs::path file = folder / numbered('f', f);
          switch (++n % 7) {
            case 0:
              write_sparse(file, 1 << 20);
              break;
            case 1:
              write_file(file, "");
              break;
            default:
              write_blocks(file, 512 * (n % 23 + 1));
              linkable.push_back(file);
          }
        }
        // n is a multiple of 4 here, so every fifth folder gets a hard link to an earlier file,
        // chosen by (n*31) modulo the count.
        if (n % 5 == 0 && !linkable.empty())
          fs::create_hard_link(linkable[(n * 31) % linkable.size()], folder / "hard");
        // The loop link points back at the root, so a walk that followed links inside the tree
        // would never end.
        if (n % 9 == 0) fs::create_directory_symlink(root, folder / "loop");
      }
    }
  }
  // A chain deeper than the parallel walk splits, and one with a long path.
  fs::path deep = root / "deep";
  // Forty levels of 60-character names give a path over 2400 characters long. At level 30 it also
  // gets a hard link to the first linkable file.
  for (int i = 0; i < 40; ++i) {
    deep /= std::string(60, static_cast<char>('a' + i % 26));
    fs::create_directories(deep);
    write_blocks(deep / "x", 4096);
    if (i == 30) fs::create_hard_link(linkable.front(), deep / "hard");
  }
}

TEST(SpaceMapWalk, ParallelWalkGivesExactlyWhatTheWalkGives) {
  TempDir tmp;
  build_mixed_tree(tmp / "tree");
  // The single-thread walk is the reference figure. The parallel counts must match it exactly,
  // including hard links counted once.
  const SizePair expected = folder_size::cached_size_within(tmp / "tree", nullptr, 0, 1);
  const uint64_t freed = folder_size::freed_size(tmp / "tree");
  ASSERT_GT(expected.allocated_bytes, 0u);
  for (const unsigned threads : {1u, 2u, 3u, 8u, 32u}) {
    // Three rounds for each thread count help catch results that change with thread timing.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(folder_size::cached_size_within(tmp / "tree", nullptr, 0, threads), expected) << threads << " threads";
      EXPECT_EQ(folder_size::cached_freed_size(tmp / "tree", nullptr, 0, threads), freed) << threads << " threads";
    }
  }
  // A missing folder gives an empty SizePair, not an error.
  EXPECT_EQ(folder_size::cached_size_within(tmp / "missing", nullptr, 0, 4), SizePair{});
  // The top folder is followed when it is a link, as the walk does.
  fs::create_directory_symlink(tmp / "tree", tmp / "tree-link");
  EXPECT_EQ(folder_size::cached_size_within(tmp / "tree-link", nullptr, 0, 4), expected);
}

}  // namespace
}  // namespace velloran_core
