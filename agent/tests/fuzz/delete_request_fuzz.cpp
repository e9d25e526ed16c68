// Fuzzes the road of a delete request: the strict reader (both request records), the text
// checks of validation, and validation plus safe deletion of every requested path.
//
// Nothing outside the fuzzer's own temp folder can be touched: every requested path is taken
// inside a sandbox folder there ("/a/b" becomes "<sandbox>/a/b"), ".." is refused by validation,
// and the sandbox's links all point inside the temp folder. Tools are never started from a
// folder of tools: PATH names an empty folder, so a holder is either ignored (inputs of odd
// length) or cannot be ruled out and counts as running (even length). The Trash is a folder of
// the temp folder's fake home. Started as root, the target runs as the unprivileged user
// (uid 65534) from the start, so that folders without write permission mean what they mean to a
// user (and a fault could reach even less); the sandbox holds such folders.
//
// For one input in four the move to the Trash is raced: right before it moves, the entry judged
// steps aside and another folder takes its name. That folder must never stay in the Trash: it
// is put back under the name (and then the world laid out again by hand). For one input in two
// the Trash folder itself refuses every move: it may not be written, or it is missing and the
// home folder may not be written, or it is a link.
//
// After each request the fuzzer checks what the agent promises: only white space may follow a
// request that is read; every entry that disappeared lies at or below a path that safe
// deletion reported as removed (or strictly below a folder whose permanent removal stopped or
// kept protected entries); nothing that validation would refuse by name (a protected place, or
// a running holder's) left with a folder holding it, to the Trash or permanently; what was
// removed is the very entry the request's text names, even where names that are not UTF-8 and
// their display texts stand side by side; a dry run answers exactly what the real run then
// does (folders without write permission and a Trash that refuses included), the figures too,
// each counted over the whole request as the agent counts them (files hard-linked between the
// request's paths, and from outside them); what a permanent request says it freed is exactly the
// blocks of the files that went with their last link; a dry run of the whole request made before
// anything goes answers each path as its real run then does, also after a path that would go
// only in part, as long as no move was raced; nothing but an entry judged and reported moved lies
// in the Trash afterwards (by device and inode), and a raced move is never reported done; and
// every removed path lies in the temp folder. A breach aborts with the input that caused it.
//
// The snapshots walk through folder handles, since part of the world lies deeper than the
// system's path length limit.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "folder_size/folder_size.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "request.hpp"
#include "safety/process_holds.hpp"
#include "safety/protected_categories.hpp"
#include "safety/protected_paths.hpp"
#include "safety/safe_delete.hpp"
#include "safety/validated_path.hpp"
#include "support/deep_trees.hpp"
#include "text.hpp"

namespace {

namespace fs = std::filesystem;
namespace safety = velloran_core::safety;
using velloran_core::error::VelloranError;
using velloran_core::safety::ForUninstall;
using velloran_core::safety::ValidatedPath;
using velloran_test::remove_at;

// More paths than this in one request add nothing the fuzzer does not already see.
constexpr size_t kMaxPaths = 16;

// The unprivileged user the target runs as when started as root.
constexpr uid_t kNobody = 65534;

// The folders of the sandbox without write permission (mode 0555).
constexpr const char* kReadOnly[] = {"ro-inside/ro", "ro-deeper/x", "ro", "ro-parent"};

// The deep branch: levels of long names, together far past the path length limit.
constexpr int kDeepLevels = 24;
constexpr size_t kDeepName = 200;

fs::path g_root, g_home, g_sandbox, g_outside;

// What the run reached, printed at its end.
struct Counts {
  uint64_t requests = 0, validated = 0, removed = 0, dry_runs = 0, refused_for_contents = 0, partial = 0,
           refused_for_rights = 0, races = 0, put_back = 0, trash_refused = 0, freed_checked = 0, linked_freed = 0,
           whole_dry_compared = 0, whole_dry_after_part = 0;
} g_counts;

[[noreturn]] void breach(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

// Writes the file, with the folders that hold it.
void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  if (!out.flush()) breach("cannot lay out " + p.string());
}

// Gives every folder in and below the entry `name` of the open folder `parent` its write
// permission back (the sandbox's read-only folders, wherever a run left them), through handles.
void writable_again(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0755);
  DIR* dir = ::fdopendir(fd);
  std::vector<std::string> folders;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != ".." && e->d_type == DT_DIR) folders.emplace_back(n);
  }
  for (const std::string& n : folders) writable_again(::dirfd(dir), n.c_str());
  ::closedir(dir);
}

void remove_tree(const fs::path& p) {
  const int parent = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  writable_again(parent, p.filename().c_str());
  remove_at(parent, p.filename().c_str());
  ::close(parent);
}

// The deep branch below `top`: a chain of long names with a file at every level, and at its
// bottom a keychain folder and a running holder's cache.
void lay_out_deep(const fs::path& top) {
  fs::create_directories(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kDeepLevels && fd >= 0; ++i) {
    std::string name = std::to_string(i);
    name.resize(kDeepName, 'n');
    const int file = ::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (file >= 0) {
      (void)::write(file, "deep", 4);
      ::close(file);
    }
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) breach("cannot lay out the deep branch");
  for (const char* folder : {"Library", "Library/Keychains", ".cargo", ".cargo/registry"}) ::mkdirat(fd, folder, 0755);
  for (const char* file : {"Library/Keychains/login.keychain-db", ".cargo/registry/index"}) {
    const int f = ::openat(fd, file, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (f >= 0) ::close(f);
  }
  ::close(fd);
}

// The same small world before every request: files, folders, links into and out of the
// sandbox (all inside the temp folder), a link loop, a dangling link, a fifo, held caches and
// protected places on their own and inside folders, names that are not UTF-8 beside their
// display texts, and a branch deeper than the path length limit.
void lay_out() {
  for (const fs::path& p : {g_sandbox, g_outside, g_home}) remove_tree(p);
  fs::create_directories(g_sandbox / "b/d");
  fs::create_directories(g_outside / "dir/sub");
  fs::create_directories(g_home);
  write(g_sandbox / "a", "aaaa");
  write(g_sandbox / "b/c", "cc");
  write(g_sandbox / "b/d/e", std::string(300, 'e'));
  write(g_outside / "file", "outside");
  write(g_outside / "dir/f1", "f1");
  write(g_outside / "dir/sub/f2", "f2");
  fs::create_directory_symlink(g_outside / "dir", g_sandbox / "l-out-dir");
  fs::create_symlink(g_outside / "file", g_sandbox / "l-out-file");
  fs::create_directory_symlink("b", g_sandbox / "l-in");
  fs::create_directory_symlink("..", g_sandbox / "b/l-up");
  fs::create_directory_symlink(g_root, g_sandbox / "b/l-root");
  fs::create_symlink(g_sandbox / "nope", g_sandbox / "l-dangling");
  fs::create_symlink("l-loop", g_sandbox / "l-loop");
  fs::create_directory_symlink(g_outside / "dir", g_sandbox / "b/d/l-deep");
  ::mkfifo((g_sandbox / "fifo").c_str(), 0644);
  fs::create_directories(g_sandbox / ".gradle/caches");
  fs::create_directories(g_sandbox / "Library/Containers/com.1password.x/Data");
  write(g_sandbox / "Library/Containers/com.example.app/Data/cache", "cache");
  fs::create_directory_symlink(g_sandbox / "b", g_sandbox / "Library/Keychains");
  write(g_sandbox / "Library/Preferences/com.apple.dock.plist", "dock");
  write(g_sandbox / "Library/Preferences/com.example.plist", "example");
  write(g_sandbox / "p/.cargo/registry/index/x", "crate");
  write(g_sandbox / "p/.cargo/bin/tool", "tool");
  write(g_sandbox / "p/src/main.rs", "fn main() {}");
  // "bad\xFF" shows as "bad\uFFFD", which is the name of its neighbour.
  write(g_sandbox / "bad\xFF/own", "not UTF-8");
  write(g_sandbox / "bad\xEF\xBF\xBD/own", "its display text");
  write(g_sandbox / "keys/Library/Keychains\xFF/k", "a look-alike");
  fs::create_directory_symlink(g_sandbox / "bad\xFF", g_sandbox / "l-bad");
  lay_out_deep(g_sandbox / "deep");
  // One file linked from four places (two in one folder, one in another, one on its own), one
  // linked from outside the sandbox and one from a held cache; links whose targets are too long
  // to lie in the entry, each taking a block of its own.
  write(g_sandbox / "h/one", std::string(5000, 'h'));
  fs::create_hard_link(g_sandbox / "h/one", g_sandbox / "h/two");
  fs::create_hard_link(g_sandbox / "h/one", g_sandbox / "b/h-three");
  fs::create_hard_link(g_sandbox / "h/one", g_sandbox / "h-top");
  write(g_outside / "kept", std::string(5000, 'k'));
  fs::create_hard_link(g_outside / "kept", g_sandbox / "h/kept");
  fs::create_hard_link(g_sandbox / "p/.cargo/registry/index/x", g_sandbox / "h/crate-link");
  fs::create_symlink(std::string(120, 'l'), g_sandbox / "h/long-link");
  fs::create_symlink(std::string(150, 'm'), g_sandbox / "long-link");
  // Folders without write permission: inside a folder, deeper with only folders above, a folder
  // itself, and the folder holding a file and a folder.
  fs::create_directories(g_sandbox / "ro-inside/ro");
  write(g_sandbox / "ro-inside/a", std::string(20, 'a'));
  write(g_sandbox / "ro-inside/ro/b", "b");
  fs::create_directories(g_sandbox / "ro-deeper/x/y");
  write(g_sandbox / "ro-deeper/x/y/f", "f");
  fs::create_directories(g_sandbox / "ro");
  write(g_sandbox / "ro/f", "f");
  fs::create_directories(g_sandbox / "ro-parent/folder");
  write(g_sandbox / "ro-parent/item", "i");
  write(g_sandbox / "ro-parent/folder/f", "f");
  for (const char* folder : kReadOnly) ::chmod((g_sandbox / folder).c_str(), 0555);
}

// The race of the move to the Trash: the entry judged steps aside to g_aside, a folder takes its
// name, and then the platform's move goes ahead. The place is kept to set the world right after.
bool g_race = false;
fs::path g_aside;
int g_raced_parent = -1;
std::string g_raced_name;

velloran_core::platform::TrashMove racing_move(int parent, const std::string& name) {
  // Only where the entry can step aside (its folder may be written) and a folder take its name.
  if (g_race && g_raced_parent < 0 && ::renameat(parent, name.c_str(), AT_FDCWD, g_aside.c_str()) == 0) {
    ++g_counts.races;
    g_raced_parent = ::fcntl(parent, F_DUPFD_CLOEXEC, 3);
    g_raced_name = name;
    if (::mkdirat(parent, name.c_str(), 0755) != 0) breach("cannot race the move of " + name);
    const int fd = ::openat(parent, (name + "/intruder").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) breach("cannot race the move of " + name);
    ::close(fd);
  }
  return velloran_core::platform::move_to_trash(parent, name);
}

// After a raced move: the folder that took the name must stand there again (put back from the
// Trash), and the entry judged goes back under its name.
void settle_race() {
  if (g_raced_parent < 0) return;
  struct stat st {};
  const std::string intruder = g_raced_name + "/intruder";
  if (::fstatat(g_raced_parent, intruder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    breach("the folder that took a raced item's name was not put back: " + g_raced_name);
  ++g_counts.put_back;
  remove_at(g_raced_parent, g_raced_name.c_str());
  if (::renameat(AT_FDCWD, g_aside.c_str(), g_raced_parent, g_raced_name.c_str()) != 0)
    breach("cannot put a raced item back: " + g_raced_name);
  ::close(g_raced_parent);
  g_raced_parent = -1;
}

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identity_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// Every entry of the Trash must be one that was judged and reported moved there. A linked Trash
// is no Trash: what its link leads to is not looked at.
void check_trash(const std::set<Identity>& moved) {
  const int fd = ::open((g_home / ".Trash").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const auto id = identity_of(g_home / ".Trash" / name);
    if (!id || !moved.contains(*id)) {
      ::closedir(dir);
      breach("the Trash holds an entry that was not judged and moved: " + name);
    }
  }
  ::closedir(dir);
}

// Every entry below the temp folder except the Trash, with its kind, through folder handles.
void walk(int fd, const std::string& path, std::map<std::string, unsigned char>& out) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") entries.emplace_back(n, e->d_type);
  }
  for (const auto& [name, type] : entries) {
    const std::string inner = path + "/" + name;
    if (inner == (g_home / ".Trash").native()) continue;
    out.emplace(inner, type);
    if (type != DT_DIR) continue;
    const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) walk(sub, inner, out);
  }
  ::closedir(dir);
}

// The blocks of every file (anything but a folder) below the temp folder, by device and inode,
// the Trash included, through folder handles.
using Blocks = std::map<Identity, uint64_t>;

void walk_blocks(int fd, Blocks& out) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      folders.emplace_back(n);
    else
      out.emplace(Identity{st.st_dev, st.st_ino}, static_cast<uint64_t>(st.st_blocks) * 512);
  }
  for (const std::string& name : folders) {
    const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) walk_blocks(sub, out);
  }
  ::closedir(dir);
}

Blocks blocks_snapshot() {
  Blocks out;
  const int fd = ::open(g_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk_blocks(fd, out);
  return out;
}

std::map<std::string, unsigned char> snapshot() {
  std::map<std::string, unsigned char> out;
  const int fd = ::open(g_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, g_root.native(), out);
  return out;
}

// What a removal of `path` must act on, worked out independently of validation: the entry the
// path names (trailing "/" and "/." do not change it), in its parent folder with every link of
// the parent resolved. A last component that is a link is that link, never its target.
std::optional<fs::path> named_entry(const std::string& path) {
  std::string named = path;
  while (named.size() > 1 && (named.ends_with('/') || named.ends_with("/.")))
    named.resize(named.size() - (named.ends_with('/') ? 1 : 2));
  const size_t slash = named.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::error_code ec;
  const fs::path parent = fs::canonical(slash == 0 ? std::string("/") : named.substr(0, slash), ec);
  if (ec) return std::nullopt;
  return velloran_core::paths::join(parent, std::string_view(named).substr(slash + 1));
}

// Whether validation would refuse the entry by name: a protected place in the request's mode,
// or, while holders run, a place a holder writes to.
std::optional<std::string> refused_by_name(const std::string& path, ForUninstall mode, bool holders_run) {
  const std::string text = velloran_core::text::display_text(path);
  if (const auto system = velloran_core::safety::check_protected(text)) return std::string(*system);
  if (auto reason =
          velloran_core::safety::check_protected_text_below(text, velloran_core::text::lower_case(text), 0, 0, mode))
    return reason;
  if (holders_run && velloran_core::safety::hold_for(text) != nullptr) return "held";
  return std::nullopt;
}

// One answer of safe deletion, for comparing a dry run with the real one.
struct Answer {
  bool ok = false;
  std::string text;  // the error's message, or the removed path
  uint64_t bytes = 0;
  bool operator==(const Answer&) const = default;
};

Answer answer_of(const velloran_core::Result<safety::DeleteOutcome, safety::DeleteFailure>& r) {
  if (!r) return Answer{false, r.error().message(), r.error().partial.bytes};
  return Answer{true, r->path.native(), r->bytes};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string templ = (fs::temp_directory_path() / "velloran-fuzz-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) breach("no temp folder");
  g_root = fs::canonical(templ);
  g_home = g_root / "home";
  g_sandbox = g_root / "sandbox";
  g_outside = g_root / "outside";
  g_aside = g_root / "aside";
  fs::create_directories(g_root / "no-tools");
  if (::geteuid() == 0) {
    if (::chown(g_root.c_str(), kNobody, kNobody) != 0 ||
        ::chown((g_root / "no-tools").c_str(), kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
      breach("cannot run as the unprivileged user");
    // Changing users makes the process undumpable, which would keep the leak checker from
    // inspecting it at the end.
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  ::setenv("HOME", g_home.c_str(), 1);
  ::setenv("PATH", (g_root / "no-tools").c_str(), 1);
  ::unsetenv("VELLORAN_SYSTEM_ROOT");
  std::atexit([] {
    std::fprintf(
        stderr,
        "fuzz: %llu delete requests read, %llu paths validated, %llu removed, %llu measured in dry runs, "
        "%llu refused for what they hold, %llu removed in part, %llu stopped or refused for want of "
        "rights, %llu Trash moves raced (%llu put back), %llu moves refused by the Trash folder and foreseen, "
        "%llu permanent requests whose freed bytes matched the files gone (%llu of them freed the file linked "
        "from four paths), %llu paths answered by a dry run of their whole request made first (%llu of them after "
        "a path that would go only in part)\n",
        static_cast<unsigned long long>(g_counts.requests), static_cast<unsigned long long>(g_counts.validated),
        static_cast<unsigned long long>(g_counts.removed), static_cast<unsigned long long>(g_counts.dry_runs),
        static_cast<unsigned long long>(g_counts.refused_for_contents),
        static_cast<unsigned long long>(g_counts.partial), static_cast<unsigned long long>(g_counts.refused_for_rights),
        static_cast<unsigned long long>(g_counts.races), static_cast<unsigned long long>(g_counts.put_back),
        static_cast<unsigned long long>(g_counts.trash_refused),
        static_cast<unsigned long long>(g_counts.freed_checked), static_cast<unsigned long long>(g_counts.linked_freed),
        static_cast<unsigned long long>(g_counts.whole_dry_compared),
        static_cast<unsigned long long>(g_counts.whole_dry_after_part));
    remove_tree(g_root);
  });
  return 0;
}

// What the agent reads from a standard input holding `text`.
template <class Reader>
auto read_from(std::string_view text, Reader reader) {
  const int fd = ::memfd_create("request", MFD_CLOEXEC);
  if (fd < 0) breach("no memory file for the request");
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::lseek(fd, 0, SEEK_SET) != 0)
    breach("the request could not be written to its memory file");
  auto r = reader(fd);
  ::close(fd);
  return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_from(text, velloran_agent::dto::read_inventory_remove_request);
  const auto parsed = read_from(text, velloran_agent::dto::read_delete_request);
  const auto* request = std::get_if<velloran_agent::dto::DeleteRequest>(&parsed);
  if (request == nullptr) return 0;
  ++g_counts.requests;

  // Only white space may follow the value: a request that was read holds no NUL byte (never
  // part of a JSON text), reads the same with white space after it, and any other byte after
  // it makes it unreadable.
  if (text.find('\0') != std::string_view::npos) breach("a request with a NUL byte was read");
  for (const char* after : {" \n\t\r", "\n"}) {
    const auto again = read_from(std::string(text) + after, velloran_agent::dto::read_delete_request);
    const auto* same = std::get_if<velloran_agent::dto::DeleteRequest>(&again);
    if (same == nullptr || !(*same == *request)) breach("white space after a request changed it");
  }
  for (const std::string& after : {std::string(1, '\0'), std::string(" \0", 2), std::string("\n\0{}", 4),
                                   std::string(","), std::string(" x"), std::string("{}")}) {
    const auto again = read_from(std::string(text) + after, velloran_agent::dto::read_delete_request);
    const auto* failure = std::get_if<velloran_agent::dto::ParseFailure>(&again);
    if (failure == nullptr || failure->message.find("trailing characters") == std::string::npos)
      breach("a request followed by stray bytes was read");
  }

  // Holders: ignored, or none can be ruled out (no pgrep to ask) and all count as running.
  const bool holders_run = size % 2 == 0;
  if (holders_run) {
    ::unsetenv("VELLORAN_IGNORE_RUNNING_APPS");
  } else {
    ::setenv("VELLORAN_IGNORE_RUNNING_APPS", "1", 1);
  }

  // One input in four races its moves to the Trash.
  g_race = (size / 2) % 4 == 0;

  lay_out();
  // One input in two: a Trash that refuses every move.
  switch ((size / 8) % 6) {
    case 1:
      fs::create_directories(g_home / ".Trash");
      ::chmod((g_home / ".Trash").c_str(), 0555);
      break;
    case 2:
      ::chmod(g_home.c_str(), 0555);
      break;
    case 3:
      fs::create_directory_symlink(g_outside / "dir", g_home / ".Trash");
      break;
    default:
      break;
  }
  const auto before = snapshot();
  const Blocks blocks_before = blocks_snapshot();
  const auto linked_before = identity_of(g_sandbox / "h/one");
  const safety::SafeDelete deleter{request->dry_run ? safety::DryRun::yes : safety::DryRun::no, racing_move};
  const safety::SafeDelete dry{safety::DryRun::yes};
  const auto method = request->permanent ? safety::DeleteMethod::Permanent : safety::DeleteMethod::Trash;
  std::vector<fs::path> removed;
  std::vector<fs::path> partly;  // permanent removals that stopped or kept protected entries
  std::set<Identity> trashed;    // the entries judged and reported moved to the Trash
  const ForUninstall mode = request->uninstall ? ForUninstall::yes : ForUninstall::no;
  // Each run counts over the whole request, as the delete command does: the dry runs with a tally
  // of their own, which follows the real runs' as long as each dry run answers what its real run
  // then does.
  safety::RequestTally said_tally, done_tally;
  uint64_t reported = 0;  // what the real runs say they freed

  // The whole request as a dry run first, as a caller may ask before it removes: each path's
  // answer, also where one path holds or lies in another (what the earlier ones would take away is
  // neither met again nor found).
  const size_t count = std::min(request->paths.size(), kMaxPaths);
  const auto inside_of = [&](const std::string& raw) {
    return fs::path(g_sandbox.string() + (raw.starts_with('/') ? "" : "/") + raw);
  };
  std::vector<std::optional<Answer>> whole_dry(count);
  // Whether the path comes after one that would go only in part (a permanent removal that keeps
  // protected entries or stops) and holds or lies in it: it meets only what that one leaves.
  std::vector<bool> after_part(count, false);
  {
    safety::RequestTally whole_tally;
    std::vector<fs::path> in_part;
    for (size_t i = 0; i < count; ++i) {
      const auto validated = ValidatedPath::validate(inside_of(request->paths[i]), mode);
      if (!validated) continue;
      const fs::path& target = validated->removal_target();
      after_part[i] = std::any_of(in_part.begin(), in_part.end(), [&](const fs::path& p) {
        return velloran_core::paths::starts_with(target, p) || velloran_core::paths::starts_with(p, target);
      });
      const auto outcome = dry.execute(*validated, method, &whole_tally);
      if (!outcome && method == safety::DeleteMethod::Permanent &&
          (outcome.error().kind() == VelloranError::Kind::Io ||
           outcome.error().kind() == VelloranError::Kind::Protected))
        in_part.push_back(target);
      whole_dry[i] = answer_of(outcome);
    }
  }
  bool whole_dry_holds = true;  // until a move raced or a Trash refusal was not foreseen

  for (size_t i = 0; i < count; ++i) {
    const std::string& raw = request->paths[i];
    (void)ValidatedPath::check_text(raw);  // the text checks on the text as sent
    const fs::path inside = inside_of(raw);
    const auto validated = ValidatedPath::validate(inside, mode);
    if (!validated) continue;
    ++g_counts.validated;
    if (!velloran_core::paths::starts_with(validated->removal_target(), g_root))
      breach("validated outside the temp folder: " + validated->removal_target().string());
    const auto expected = named_entry(inside.string());
    const auto judged = expected ? identity_of(*expected) : std::nullopt;

    // A dry run first: it changes nothing and answers what the real run does next.
    const Answer said = answer_of(dry.execute(*validated, method, &said_tally));
    const auto outcome = deleter.execute(*validated, method, &done_tally);
    const Answer done = answer_of(outcome);
    reported += done.bytes;
    const bool raced = g_raced_parent >= 0;
    settle_race();
    if (raced && outcome) breach("a raced move to the Trash was reported done for " + inside.string());
    if (!raced && !outcome && outcome.error().kind() == VelloranError::Kind::TrashFailed) ++g_counts.trash_refused;
    if (!raced && !(said == done))
      breach("a dry run said \"" + said.text + "\" (" + std::to_string(said.bytes) + " bytes) and the run did \"" +
             done.text + "\" (" + std::to_string(done.bytes) + " bytes) for " + inside.string());
    // A raced move went otherwise than its dry run said: the dry runs follow the real ones from here.
    if (raced) {
      said_tally = done_tally;
      whole_dry_holds = false;
    }
    if (whole_dry_holds && whole_dry[i]) {
      if (!(*whole_dry[i] == done))
        breach("a dry run of the whole request said \"" + whole_dry[i]->text + "\" (" +
               std::to_string(whole_dry[i]->bytes) + " bytes) and the run did \"" + done.text + "\" (" +
               std::to_string(done.bytes) + " bytes) for " + inside.string());
      ++g_counts.whole_dry_compared;
      if (after_part[i]) ++g_counts.whole_dry_after_part;
    }

    if (!outcome) {
      const auto kind = outcome.error().kind();
      if (kind == VelloranError::Kind::Protected) ++g_counts.refused_for_contents;
      const std::string message = outcome.error().message();
      if (message.ends_with("Permission denied") || message.ends_with("(Permission denied)"))
        ++g_counts.refused_for_rights;
      // A permanent removal of a folder may have removed part of it before it stopped, or
      // everything but the protected entries it kept; never the folder itself.
      if (method == safety::DeleteMethod::Permanent &&
          (kind == VelloranError::Kind::Io || kind == VelloranError::Kind::Protected)) {
        partly.push_back(validated->removal_target());
        if (outcome.error().partial.removed_anything) ++g_counts.partial;
      }
      continue;
    }
    if (!expected || !velloran_core::paths::same_path(outcome->path, *expected))
      breach("removed " + outcome->path.string() + " for " + inside.string());
    if (!velloran_core::paths::starts_with(outcome->path, g_root))
      breach("removed outside the temp folder: " + outcome->path.string());
    if (request->dry_run) {
      ++g_counts.dry_runs;
      continue;
    }
    ++g_counts.removed;
    removed.push_back(outcome->path);
    if (method == safety::DeleteMethod::Trash && judged) trashed.insert(*judged);
  }
  check_trash(trashed);

  // A permanent removal frees the blocks of the files whose last link went, and says so.
  if (!request->dry_run && method == safety::DeleteMethod::Permanent) {
    const Blocks blocks_after = blocks_snapshot();
    uint64_t gone = 0;
    for (const auto& [id, bytes] : blocks_before)
      if (!blocks_after.contains(id)) gone += bytes;
    if (gone != reported)
      breach("the request said it freed " + std::to_string(reported) + " bytes and the files gone took " +
             std::to_string(gone));
    ++g_counts.freed_checked;
    if (linked_before && blocks_before.contains(*linked_before) && !blocks_after.contains(*linked_before))
      ++g_counts.linked_freed;
  }

  const auto after = snapshot();
  for (const auto& [path, type] : before) {
    if (after.contains(path)) continue;
    bool covered = false;
    for (const fs::path& r : removed) covered = covered || velloran_core::paths::starts_with(path, r.native());
    for (const fs::path& r : partly)
      covered = covered || (velloran_core::paths::starts_with(path, r.native()) &&
                            !velloran_core::paths::same_path(path, r.native()));
    if (!covered) breach("disappeared without being removed: " + path);
    // Whatever left with a requested folder, to the Trash or permanently, is something that
    // validation would let go by name.
    if (const auto reason = refused_by_name(path, mode, holders_run)) {
      bool named = false;
      for (const fs::path& r : removed) named = named || velloran_core::paths::same_path(path, r.native());
      if (!named) breach("an entry refused by name (" + *reason + ") went with the folder holding it: " + path);
    }
  }
  return 0;
}
