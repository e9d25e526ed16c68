// velloran-bench-tree: builds a synthetic folder tree for the walk benchmarks, or a whole fake
// machine for the scan benchmark.
//
//   velloran-bench-tree ENTRIES FOLDER
//   velloran-bench-tree home FILES FOLDER
//   velloran-bench-tree space-map FILES FOLDER
//   velloran-bench-tree browse ENTRIES FOLDER
//   velloran-bench-tree browse-wide ENTRIES FOLDER
//   velloran-bench-tree projects FILES FOLDER
//   velloran-bench-tree developer FILES FOLDER
//
// The tree is the same on every run for the same ENTRIES (fixed seeds; names and sizes do not
// depend on timing, even though branches are built on several threads). It mixes the shapes the
// walks meet on a real disk:
//   bushy/  most entries: folders of 8-40 files and 2-7 subfolders, breadth first;
//   wide/   two folders with a very large number of files each;
//   deep/   chains far deeper than the number of folder handles a walk keeps open;
// with hard links (a second link to an earlier file of the branch), symbolic links (to a
// folder, to a file, dangling), empty files, files of real blocks from 1 byte to 256 KiB, and
// sparse files whose length far exceeds what they occupy.
// The "home" form lays out a fake machine of about FILES files: FOLDER/home, FOLDER/system (the
// fixed macOS locations), FOLDER/temp (the per-user temporary folder) and FOLDER/tools (fake
// pgrep, lsof, ... that answer "nothing running, nothing open"), with the files spread, as
// bushy branches, over the places the cleanup scan looks at: shared and per-user caches, logs,
// application data and remnants, browser caches, developer-tool caches, projects with their
// build output, documents, installers, large files, and forty installed applications.
// The "space-map" form is the same machine with the home Library holding most of the files (as
// on a real Mac, where sandboxed apps' containers dwarf the rest), plus other accounts.
// The "browse" form is the folder the browse benchmark opens: sixteen bushy children of about
// ENTRIES/16 entries each. The "browse-wide" form gives each of the sixteen children 160
// bushy subfolders instead, so that one browse records more folder sizes than the size cache
// holds.
// The "projects" form is a machine whose home holds only 200 web projects with node_modules trees
// of about FILES files in all, for the build-artefact benchmark.
// The "developer" form is the "home" machine of a developer: besides the caches, logs,
// installers and large files, 200 web projects with node_modules trees and 50 Rust projects
// with target folders in home/Code, together holding about a third of the files.
// It prints a summary line; FOLDER must not exist yet.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counts {
  std::atomic<uint64_t> files{0}, folders{0}, hard_links{0}, symlinks{0}, sparse{0}, apparent{0};
};

void print_summary(const Counts& c) {
  const uint64_t total = c.files + c.folders + c.hard_links + c.symlinks;
  std::printf(
      "%llu entries: %llu files (%llu sparse), %llu folders, %llu hard links, %llu symbolic links, "
      "%.1f MiB by length\n",
      static_cast<unsigned long long>(total), static_cast<unsigned long long>(c.files.load()),
      static_cast<unsigned long long>(c.sparse.load()), static_cast<unsigned long long>(c.folders.load()),
      static_cast<unsigned long long>(c.hard_links.load()), static_cast<unsigned long long>(c.symlinks.load()),
      static_cast<double>(c.apparent.load()) / (1024.0 * 1024.0));
}

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }

 private:
  uint64_t s_;
};

[[noreturn]] void die(const char* what, const std::string& path) {
  std::fprintf(stderr, "velloran-bench-tree: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

// Makes the tree's root folder, which must not exist yet, and opens it.
int make_root(const std::string& root_path) {
  if (mkdir(root_path.c_str(), 0755) != 0) die("mkdir", root_path);
  const int root = open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) die("open", root_path);
  return root;
}

// The count argument `text` named `name` ("ENTRIES", "FILES"); absent, with the reason printed,
// when it is below the 1000 every tree needs.
std::optional<uint64_t> count_argument(const char* text, const char* name) {
  const uint64_t count = std::strtoull(text, nullptr, 10);
  if (count >= 1000) return count;
  std::fprintf(stderr, "velloran-bench-tree: %s must be at least 1000\n", name);
  return std::nullopt;
}

std::string numbered(const char* prefix, uint64_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%llu", prefix, static_cast<unsigned long long>(n));
  return buf;
}

const std::string& payload() {
  static const std::string data(256 * 1024, 'v');
  return data;
}

int make_folder(int parent, const std::string& name, Counts& c) {
  if (mkdirat(parent, name.c_str(), 0755) != 0) die("mkdir", name);
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die("open", name);
  ++c.folders;
  return fd;
}

// One file; its size class follows a distribution with many small files and a few large ones.
void make_file(int folder, const std::string& name, Random& r, Counts& c) {
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die("create", name);
  const uint64_t pick = r.below(1000);
  uint64_t length = 0;
  if (pick < 200) {
    length = 0;
  } else if (pick < 900) {
    length = 1 + r.below(2048);
  } else if (pick < 990) {
    length = 4096 + r.below(12 * 1024);
  } else if (pick < 999) {
    length = 16 * 1024 + r.below(240 * 1024);
  } else {
    // Sparse: one written block at the start, a long hole after it.
    if (write(fd, payload().data(), 4096) != 4096) die("write", name);
    length = (1 + r.below(64)) << 20;
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) die("truncate", name);
    ++c.sparse;
  }
  if (length > 0 && length <= payload().size()) {
    if (write(fd, payload().data(), length) != static_cast<ssize_t>(length)) die("write", name);
  }
  close(fd);
  ++c.files;
  c.apparent += length;
}

// A breadth-first branch of about `budget` entries.
void make_bushy_branch(int parent, const std::string& name, uint64_t budget, uint64_t seed, Counts& c) {
  Random r(seed);
  struct Pending {
    int depth;
    std::string rel;  // below the branch's own folder
  };
  const int branch = make_folder(parent, name, c);
  std::deque<Pending> queue;
  queue.push_back({0, "."});
  uint64_t made = 1;
  std::vector<std::string> earlier;  // files that may get a second link, relative to the branch
  while (!queue.empty() && made < budget) {
    const Pending p = queue.front();
    queue.pop_front();
    const int fd = openat(branch, p.rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) die("open", p.rel);
    const uint64_t files = 8 + r.below(33);
    for (uint64_t i = 0; i < files && made < budget; ++i, ++made) {
      char n[32];
      std::snprintf(n, sizeof n, "file-%04llu.dat", static_cast<unsigned long long>(i));
      const uint64_t kind = r.below(1000);
      if (kind < 10 && !earlier.empty()) {
        const std::string& target = earlier[r.below(earlier.size())];
        if (linkat(branch, target.c_str(), fd, n, 0) != 0) die("link", target);
        ++c.hard_links;
      } else if (kind < 15) {
        const char* targets[] = {"..", "../file-0000.dat", "no-such-entry"};
        if (symlinkat(targets[r.below(3)], fd, n) != 0) die("symlink", n);
        ++c.symlinks;
      } else {
        make_file(fd, n, r, c);
        if (r.below(50) == 0) earlier.push_back(p.rel + "/" + n);
      }
    }
    const uint64_t subfolders = p.depth < 9 ? 2 + r.below(6) : 0;
    for (uint64_t i = 0; i < subfolders && made < budget; ++i, ++made) {
      char n[32];
      std::snprintf(n, sizeof n, "folder-%02llu", static_cast<unsigned long long>(i));
      close(make_folder(fd, n, c));
      queue.push_back({p.depth + 1, p.rel + "/" + n});
    }
    close(fd);
  }
  close(branch);
}

void make_wide(int parent, const std::string& name, uint64_t files, uint64_t seed, Counts& c) {
  Random r(seed);
  const int fd = make_folder(parent, name, c);
  for (uint64_t i = 0; i < files; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "item-%07llu", static_cast<unsigned long long>(i));
    make_file(fd, n, r, c);
  }
  close(fd);
}

// A chain of folders `depth` deep with a file or two at each level.
void make_deep(int parent, const std::string& name, int depth, uint64_t seed, Counts& c) {
  Random r(seed);
  int fd = make_folder(parent, name, c);
  for (int level = 0; level < depth; ++level) {
    const uint64_t files = 1 + r.below(2);
    for (uint64_t i = 0; i < files; ++i) make_file(fd, numbered("f", i), r, c);
    const int next = make_folder(fd, numbered("level-", static_cast<uint64_t>(level)), c);
    close(fd);
    fd = next;
  }
  close(fd);
}

// Every folder of `rel` below `root`, made where missing; the handle of the last one.
int open_dirs(int root, const std::string& rel, Counts& c) {
  int fd = dup(root);
  size_t start = 0;
  while (start < rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    const std::string piece = rel.substr(start, slash - start);
    start = slash + 1;
    if (piece.empty()) continue;
    if (mkdirat(fd, piece.c_str(), 0755) == 0) {
      ++c.folders;
    } else if (errno != EEXIST) {
      die("mkdir", rel);
    }
    const int next = openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) die("open", rel);
    close(fd);
    fd = next;
  }
  return fd;
}

void write_text(int root, const std::string& rel, const std::string& text, Counts& c, mode_t mode = 0644) {
  const size_t slash = rel.rfind('/');
  const int folder = open_dirs(root, slash == std::string::npos ? "" : rel.substr(0, slash), c);
  const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) die("create", rel);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("write", rel);
  close(fd);
  close(folder);
  ++c.files;
  c.apparent += text.size();
}

void sparse_file(int root, const std::string& rel, uint64_t length, Counts& c) {
  write_text(root, rel, "", c);
  const int fd = openat(root, rel.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(length)) != 0) die("truncate", rel);
  close(fd);
  ++c.sparse;
  c.apparent += length;
}

// A file whose blocks are all reserved on disk without writing them: it takes its length in space
// (as a build's real output does), made about as fast as a sparse file.
void reserved_file(int root, const std::string& rel, uint64_t length, Counts& c) {
  write_text(root, rel, "", c);
  const int fd = openat(root, rel.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || posix_fallocate(fd, 0, static_cast<off_t>(length)) != 0) die("fallocate", rel);
  close(fd);
  c.apparent += length;
}

void set_age(int root, const std::string& rel, int days) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - static_cast<time_t>(days) * 86400;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(root, rel.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) die("utimensat", rel);
}

std::string info_plist(const std::string& bundle_id, const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" +
         bundle_id + "</string><key>CFBundleName</key><string>" + name + "</string></dict></plist>\n";
}

// One bushy branch of the fake machine: a folder (made with its parents) and its share.
struct Branch {
  std::string parent;  // relative to the machine folder
  std::string name;
  unsigned weight;
};

constexpr int kDeveloperWebProjects = 200;
constexpr int kDeveloperRustProjects = 50;

std::vector<Branch> home_branches(bool library_heavy, bool developer) {
  std::vector<Branch> b;
  const auto add = [&](const std::string& parent, const std::string& name, unsigned weight) {
    b.push_back({parent, name, weight});
  };
  for (int i = 0; i < 4; ++i) add("system/Library/Caches", numbered("com.example.shared", i), 15);
  for (int i = 0; i < 20; ++i) add("home/Library/Caches", numbered("com.example.app", i), 10);
  for (int i = 0; i < 4; ++i) add("home/Library/Logs", numbered("App", i), 5);
  for (int i = 0; i < 10; ++i) add("home/Library/Application Support", numbered("App", i), 8);
  for (int i = 0; i < 3; ++i) add(numbered("home/Library/Application Support/Electron", i), "Code Cache", 4);
  for (int i = 0; i < 3; ++i) add("home/Library/Application Support", numbered("com.removed.tool", i), 10);
  add("home/Library/Application Support/Google/Chrome/Default", "Cache", 20);
  add("home/Library/Application Support/Google/Chrome/Default", "Code Cache", 20);
  for (int i = 0; i < 3; ++i)
    add(numbered("home/Library/Developer/Xcode/DerivedData/Project", i) + "-abcdef", "Build", 30);
  add("home/.npm", "_cacache", 50);
  for (int i = 0; i < 5; ++i) add(numbered("home/.npm/_npx/0a1b2c", i), "node_modules", 5);
  add("home/.gradle/caches", "modules-2", 40);
  add("home/.cache", "pip", 20);
  add("home/.cargo/registry/src", "index.crates.io-6f17d22bba15001f", 40);
  for (int i = 0; i < 4; ++i) add(numbered("home/Code/web", i), "node_modules", 30);
  for (int i = 0; i < 2; ++i) add(numbered("home/Code/tool", i), "target", 20);
  for (int i = 0; i < 2; ++i) add(numbered("home/Code/tool", i), "src", 5);
  add("home/Documents", "Archive", 60);
  add("home/Desktop", "Stuff", 15);
  for (int i = 0; i < 2; ++i) add("temp", numbered("render-output-", i), 5);
  if (library_heavy) {
    for (int i = 0; i < 24; ++i) add(numbered("home/Library/Containers/com.example.sandboxed", i), "Data", 50);
    add("system/Users/Shared", "Assets", 10);
    add("system/Users/guest-user", "Documents", 10);
  }
  if (developer) {
    for (int i = 0; i < kDeveloperWebProjects; ++i) add(numbered("home/Code/project-", i), "node_modules", 1);
    for (int i = 0; i < kDeveloperRustProjects; ++i) add(numbered("home/Code/crate-", i), "target", 1);
  }
  return b;
}

// Fake tools: nothing runs, nothing is open, no archive lists an installer.
void write_fake_tools(int root, Counts& c) {
  const char* tools[][2] = {
      {"pgrep", "exit 1"},      {"lsof", "echo p1; echo n/nowhere"},
      {"ps", "exit 1"},         {"mdls", "exit 1"},
      {"zipinfo", "exit 1"},    {"uname", "echo arm64"},
      {"sw_vers", "echo 14.5"}, {"xcrun", "exit 1"},
      {"docker", "exit 1"},     {"brew", "exit 1"},
  };
  for (const auto& t : tools)
    write_text(root, std::string("tools/") + t[0], std::string("#!/bin/sh\n") + t[1] + "\n", c, 0755);
}

// A developer's machine for the build-artefact benchmark: 200 web projects in home/Code, each
// with a package.json, a little source and a node_modules tree; FILES spread evenly over the
// node_modules trees. Each tree also holds one 8 MiB bundle of reserved blocks, so that every one
// of them takes the size floor on disk and becomes an item.
int make_projects(uint64_t entries, const std::string& root_path) {
  constexpr int kProjects = 200;
  const int root = make_root(root_path);
  Counts c;
  write_fake_tools(root, c);
  close(open_dirs(root, "system", c));
  close(open_dirs(root, "temp", c));
  for (int i = 0; i < kProjects; ++i) {
    const std::string project = numbered("home/Code/project-", static_cast<uint64_t>(i));
    write_text(root, project + "/package.json", "{\"name\":\"project\"}\n", c);
    write_text(root, project + "/src/index.js", "export default 1;\n", c);
  }
  const uint64_t share = std::max<uint64_t>(8, entries / kProjects);
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < 16; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < kProjects;) {
        const int parent = open_dirs(root, numbered("home/Code/project-", static_cast<uint64_t>(i)), c);
        make_bushy_branch(parent, "node_modules", share, 9000 + static_cast<uint64_t>(i), c);
        close(parent);
      }
    });
  }
  for (auto& w : workers) w.join();
  for (int i = 0; i < kProjects; ++i)
    reserved_file(root, numbered("home/Code/project-", static_cast<uint64_t>(i)) + "/node_modules/bundle.js.map",
                  8ull << 20, c);
  close(root);
  print_summary(c);
  return 0;
}

int make_home(uint64_t entries, const std::string& root_path, bool library_heavy, bool developer) {
  const int root = make_root(root_path);
  Counts c;

  // The small files that give folders their meaning: project markers, bundle property lists,
  // derived-data and npx records, installers and large files.
  for (int i = 0; i < 40; ++i) {
    const std::string name = numbered("Installed", i);
    write_text(root, "system/Applications/" + name + ".app/Contents/Info.plist",
               info_plist(numbered("com.example.installed", i), name), c);
  }
  for (int i = 0; i < 4; ++i)
    write_text(root, numbered("home/Code/web", i) + "/package.json", "{\"name\":\"web\"}\n", c);
  for (int i = 0; i < 2; ++i)
    write_text(root, numbered("home/Code/tool", i) + "/Cargo.toml", "[package]\nname = \"tool\"\n", c);
  for (int i = 0; i < 3; ++i)
    write_text(root, numbered("home/Library/Developer/Xcode/DerivedData/Project", i) + "-abcdef/info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>WorkspacePath</key>"
               "<string>" +
                   root_path + numbered("/home/Code/Project", i) + "/App.xcodeproj</string></dict></plist>\n",
               c);
  for (int i = 0; i < 5; ++i)
    write_text(root, numbered("home/.npm/_npx/0a1b2c", i) + "/package.json",
               "{\"dependencies\":{\"zod\":\"3\",\"axios\":\"1\",\"react\":\"18\",\"lodash\":\"4\"}}\n", c);
  if (developer) {
    for (int i = 0; i < kDeveloperWebProjects; ++i)
      write_text(root, numbered("home/Code/project-", i) + "/package.json", "{\"name\":\"project\"}\n", c);
    for (int i = 0; i < kDeveloperRustProjects; ++i)
      write_text(root, numbered("home/Code/crate-", i) + "/Cargo.toml", "[package]\nname = \"crate\"\n", c);
  }
  sparse_file(root, "home/Downloads/Example-1.0.dmg", 80ull << 20, c);
  sparse_file(root, "home/Downloads/Tool-2.3.pkg", 30ull << 20, c);
  sparse_file(root, "home/Downloads/movie.mp4.crdownload", 200ull << 20, c);
  sparse_file(root, "home/Movies/holiday.mov", 3ull << 30, c);
  sparse_file(root, "home/Documents/disk-image.iso", 700ull << 20, c);

  write_fake_tools(root, c);

  const auto branches = home_branches(library_heavy, developer);
  uint64_t weights = 0;
  for (const auto& b : branches) weights += b.weight;
  const uint64_t budget = entries > c.files + c.folders ? entries - c.files - c.folders : 0;
  std::vector<int> parents;
  for (const auto& b : branches) parents.push_back(open_dirs(root, b.parent, c));
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < 16; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < branches.size();) {
        const uint64_t share = std::max<uint64_t>(8, budget * branches[i].weight / weights);
        make_bushy_branch(parents[i], branches[i].name, share, 5000 + i, c);
      }
    });
  }
  for (auto& w : workers) w.join();
  for (const int fd : parents) close(fd);

  // Remnants and idle temporary output are old.
  for (int i = 0; i < 3; ++i) set_age(root, numbered("home/Library/Application Support/com.removed.tool", i), 40);
  for (int i = 0; i < 2; ++i) set_age(root, numbered("temp/render-output-", i), 10);
  close(root);

  print_summary(c);
  return 0;
}

// The folder the browse benchmark opens: sixteen bushy children sharing ENTRIES equally; `wide`,
// each of them 160 bushy subfolders.
int make_browse_folder(uint64_t entries, const std::string& root_path, bool wide) {
  constexpr unsigned kChildren = 16;
  constexpr unsigned kWideSubfolders = 160;
  const int root = make_root(root_path);
  Counts c;
  std::vector<std::thread> workers;
  for (unsigned b = 0; b < kChildren; ++b) {
    workers.emplace_back([&, b] {
      if (!wide) return make_bushy_branch(root, numbered("child-", b), entries / kChildren, 3000 + b, c);
      const int child = make_folder(root, numbered("child-", b), c);
      for (unsigned s = 0; s < kWideSubfolders; ++s)
        make_bushy_branch(child, numbered("part-", s), entries / kChildren / kWideSubfolders, 7000 + 100 * b + s, c);
      close(child);
    });
  }
  for (auto& w : workers) w.join();
  close(root);
  print_summary(c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool space_map = argc == 4 && std::strcmp(argv[1], "space-map") == 0;
  const bool developer = argc == 4 && std::strcmp(argv[1], "developer") == 0;
  if (argc == 4 && (std::strcmp(argv[1], "home") == 0 || space_map || developer)) {
    const auto files = count_argument(argv[2], "FILES");
    if (!files) return 2;
    // About one entry in six of a bushy branch is a folder or a link.
    return make_home(*files * 6 / 5, argv[3], space_map, developer);
  }
  if (argc == 4 && (std::strcmp(argv[1], "browse") == 0 || std::strcmp(argv[1], "browse-wide") == 0)) {
    const auto entries = count_argument(argv[2], "ENTRIES");
    if (!entries) return 2;
    return make_browse_folder(*entries, argv[3], std::strcmp(argv[1], "browse-wide") == 0);
  }
  if (argc == 4 && std::strcmp(argv[1], "projects") == 0) {
    const auto files = count_argument(argv[2], "FILES");
    if (!files) return 2;
    return make_projects(*files * 6 / 5, argv[3]);
  }
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: velloran-bench-tree ENTRIES FOLDER\n       velloran-bench-tree home|space-map|developer FILES FOLDER\n"
        "       velloran-bench-tree browse|browse-wide ENTRIES FOLDER\n"
        "       velloran-bench-tree projects FILES FOLDER\n");
    return 2;
  }
  const auto counted = count_argument(argv[1], "ENTRIES");
  if (!counted) return 2;
  const uint64_t entries = *counted;
  const std::string root_path = argv[2];
  const int root = make_root(root_path);

  Counts c;
  // Shares of the entries: 5% in two wide folders, about 3% in deep chains, the rest bushy.
  const uint64_t wide_files = entries / 40;
  const int chain_depth = 150;
  const uint64_t chains = std::max<uint64_t>(1, entries * 3 / 100 / (chain_depth * 5 / 2));
  const uint64_t bushy = entries - 2 * wide_files - chains * (chain_depth * 5 / 2);
  constexpr unsigned kBranches = 16;

  const int bushy_fd = make_folder(root, "bushy", c);
  const int wide_fd = make_folder(root, "wide", c);
  const int deep_fd = make_folder(root, "deep", c);
  std::vector<std::thread> workers;
  for (unsigned b = 0; b < kBranches; ++b) {
    workers.emplace_back(
        [&, b] { make_bushy_branch(bushy_fd, numbered("branch-", b), bushy / kBranches, 1000 + b, c); });
  }
  workers.emplace_back([&] { make_wide(wide_fd, "a", wide_files, 7, c); });
  workers.emplace_back([&] { make_wide(wide_fd, "b", wide_files, 8, c); });
  workers.emplace_back([&] {
    for (uint64_t i = 0; i < chains; ++i) make_deep(deep_fd, numbered("chain-", i), chain_depth, 50 + i, c);
  });
  for (auto& w : workers) w.join();
  close(bushy_fd);
  close(wide_fd);
  close(deep_fd);
  close(root);

  print_summary(c);
  return 0;
}
