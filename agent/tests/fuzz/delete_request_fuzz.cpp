// Fuzzes the road of a delete request: the strict reader (both request records), the text
// checks of validation, and validation plus safe deletion of every requested path.
//
// Nothing outside the fuzzer's own temp folder can be touched: every requested path is taken
// inside a sandbox folder there ("/a/b" becomes "<sandbox>/a/b"), ".." is refused by validation,
// and the sandbox's links all point inside the temp folder. Tools are never started (running
// holders are ignored and PATH names an empty folder), and the Trash is a folder of the temp
// folder's fake home.
//
// After each request the fuzzer checks what the agent promises: only white space may follow a
// request that is read; every entry that disappeared lies at or below a path that safe
// deletion reported as removed (or strictly below a folder whose permanent removal stopped or
// kept protected entries); nothing that validation refuses by name was removed permanently
// with a folder holding it; and every removed path lies in the temp folder. A breach aborts
// with the input that caused it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "paths.hpp"
#include "request.hpp"
#include "safety/protected_categories.hpp"
#include "safety/protected_paths.hpp"
#include "safety/safe_delete.hpp"
#include "text.hpp"
#include "safety/validated_path.hpp"

namespace {

namespace fs = std::filesystem;
namespace safe_delete = velloran_core::safety::safe_delete;
using velloran_core::safety::validated_path::ForUninstall;
using velloran_core::safety::validated_path::ValidatedPath;

// More paths than this in one request add nothing the fuzzer does not already see.
constexpr size_t kMaxPaths = 16;

fs::path g_root, g_home, g_sandbox, g_outside;

// What the run reached, printed at its end.
struct Counts {
  uint64_t requests = 0, validated = 0, removed = 0, dry_runs = 0;
} g_counts;

[[noreturn]] void breach(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

void write(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

// The same small world before every request: files, folders, links into and out of the
// sandbox (all inside the temp folder), a link loop, a dangling link, a fifo, a held cache and
// protected places.
void lay_out() {
  std::error_code ec;
  for (const fs::path& p : {g_sandbox, g_outside, g_home}) fs::remove_all(p, ec);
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
  fs::create_directory_symlink(g_sandbox / "b", g_sandbox / "Library/Keychains");
}

// Every entry below the temp folder except the Trash, with its kind.
std::map<fs::path, fs::file_type> snapshot() {
  std::map<fs::path, fs::file_type> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(g_root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (velloran_core::paths::starts_with(it->path(), g_home / ".Trash")) {
      it.disable_recursion_pending();
      continue;
    }
    out.emplace(it->path(), it->symlink_status(ec).type());
  }
  return out;
}

// What a removal of `path` must act on, worked out independently of validation: the entry the
// path names (trailing "/" and "/." do not change it), in its parent folder with every link of
// the parent resolved. A last component that is a link is that link, never its target.
std::optional<fs::path> named_entry(const std::string& path) {
  std::string named = path;
  while (named.size() > 1 && (named.ends_with('/') || named.ends_with("/."))) named.resize(named.size() - (named.ends_with('/') ? 1 : 2));
  const size_t slash = named.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::error_code ec;
  const fs::path parent = fs::canonical(slash == 0 ? std::string("/") : named.substr(0, slash), ec);
  if (ec) return std::nullopt;
  return velloran_core::paths::join(parent, std::string_view(named).substr(slash + 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string templ = (fs::temp_directory_path() / "velloran-fuzz-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) breach("no temp folder");
  g_root = fs::canonical(templ);
  g_home = g_root / "home";
  g_sandbox = g_root / "sandbox";
  g_outside = g_root / "outside";
  fs::create_directories(g_root / "no-tools");
  ::setenv("HOME", g_home.c_str(), 1);
  ::setenv("PATH", (g_root / "no-tools").c_str(), 1);
  ::setenv("VELLORAN_IGNORE_RUNNING_APPS", "1", 1);
  ::unsetenv("VELLORAN_SYSTEM_ROOT");
  std::atexit([] {
    std::fprintf(stderr, "fuzz: %llu delete requests read, %llu paths validated, %llu removed, %llu measured in dry runs\n",
                 static_cast<unsigned long long>(g_counts.requests), static_cast<unsigned long long>(g_counts.validated),
                 static_cast<unsigned long long>(g_counts.removed), static_cast<unsigned long long>(g_counts.dry_runs));
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)velloran_agent::dto::parse_inventory_remove_request(text);
  const auto parsed = velloran_agent::dto::parse_delete_request(text);
  const auto* request = std::get_if<velloran_agent::dto::DeleteRequest>(&parsed);
  if (request == nullptr) return 0;
  ++g_counts.requests;

  // Only white space may follow the value: a request that was read holds no NUL byte (never
  // part of a JSON text), reads the same with white space after it, and any other byte after
  // it makes it unreadable.
  if (text.find('\0') != std::string_view::npos) breach("a request with a NUL byte was read");
  for (const char* after : {" \n\t\r", "\n"}) {
    const auto again = velloran_agent::dto::parse_delete_request(std::string(text) + after);
    const auto* same = std::get_if<velloran_agent::dto::DeleteRequest>(&again);
    if (same == nullptr || !(*same == *request)) breach("white space after a request changed it");
  }
  for (const std::string& after : {std::string(1, '\0'), std::string(" \0", 2), std::string("\n\0{}", 4), std::string(","),
                                   std::string(" x"), std::string("{}")}) {
    const auto again = velloran_agent::dto::parse_delete_request(std::string(text) + after);
    const auto* failure = std::get_if<velloran_agent::dto::ParseFailure>(&again);
    if (failure == nullptr || failure->message.find("trailing characters") == std::string::npos)
      breach("a request followed by stray bytes was read");
  }

  lay_out();
  const auto before = snapshot();
  const safe_delete::SafeDelete deleter{request->dry_run ? safe_delete::DryRun::yes : safe_delete::DryRun::no};
  const auto method = request->permanent ? safe_delete::DeleteMethod::Permanent : safe_delete::DeleteMethod::Trash;
  std::vector<fs::path> removed;
  std::vector<fs::path> partly;  // permanent removals that stopped or kept protected entries
  const ForUninstall mode = request->uninstall ? ForUninstall::yes : ForUninstall::no;

  for (size_t i = 0; i < request->paths.size() && i < kMaxPaths; ++i) {
    const std::string& raw = request->paths[i];
    (void)ValidatedPath::check_text(raw);  // the text checks on the text as sent
    const fs::path inside = g_sandbox.string() + (raw.starts_with('/') ? "" : "/") + raw;
    const auto validated = ValidatedPath::validate(inside, mode);
    if (!validated) continue;
    ++g_counts.validated;
    if (!velloran_core::paths::starts_with(validated->removal_target(), g_root))
      breach("validated outside the temp folder: " + validated->removal_target().string());
    const auto expected = named_entry(inside.string());
    const auto outcome = deleter.execute(*validated, method);
    if (!outcome) {
      // A permanent removal of a folder may have removed part of it before it stopped, or
      // everything but the protected entries it kept; never the folder itself.
      const auto kind = outcome.error().kind();
      if (method == safe_delete::DeleteMethod::Permanent &&
          (kind == velloran_core::error::VelloranError::Kind::Io ||
           kind == velloran_core::error::VelloranError::Kind::Protected))
        partly.push_back(validated->removal_target());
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
  }

  for (const auto& [path, type] : before) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) continue;
    bool covered = false;
    for (const fs::path& r : removed) covered = covered || velloran_core::paths::starts_with(path, r);
    for (const fs::path& r : partly)
      covered = covered || (velloran_core::paths::starts_with(path, r) && !velloran_core::paths::same_path(path, r));
    if (!covered) breach("disappeared without being removed: " + path.string());
    // Whatever a permanent removal took below a requested folder is something validation would
    // let go by name (the Trash keeps what it is given).
    if (!request->permanent) continue;
    const std::string text = velloran_core::text::display_text(path);
    if (velloran_core::safety::protected_paths::check_protected(text) ||
        velloran_core::safety::protected_categories::check_protected_text(text, mode)) {
      bool named = false;
      for (const fs::path& r : removed) named = named || velloran_core::paths::same_path(path, r);
      if (!named) breach("a protected entry went with the folder holding it: " + path.string());
    }
  }
  return 0;
}
