// Project roots in a fake home (conventional, configured, found by marker, on other volumes),
// the project-marker probe, shared-store names and the variables of shell start-up files.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inventory/project_roots.hpp"
#include "platform/platform.hpp"
#include "support/agent_harness.hpp"
#include "support/scoped_home.hpp"

namespace velloran_test {
namespace {

using velloran_core::inventory::discover_project_roots;
using velloran_core::inventory::holds_a_project;
using velloran_core::inventory::is_shared_store;
using velloran_core::inventory::shell_config_path;
using velloran_core::platform::SystemLayout;

// Sets or clears one environment variable for the length of a test.
class ScopedEnv {
 public:
  // Saves any old value before changing anything so the destructor can put it back. A null value
  // removes the variable rather than setting it to empty text; the volume test needs that
  // difference, because an empty value still counts as set.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the exact earlier state: the saved text if there was one, otherwise the variable is
  // removed again.
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Copying is deleted so that only one object restores a given variable; two copies would each
  // restore it when destroyed.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the caller's pointer is kept, not a copy of the text, so the name must outlive this
  // object; the string literals used here do.
  const char* name_;
  std::optional<std::string> previous_;
};

void make_folder(const fs::path& p) { fs::create_directories(p); }

// The configured-roots file lies under the fake home's Library/Application Support/Velloran. It
// holds one folder per line, may use ~ for the home, and the first test shows that a line starting
// with # is skipped.
void write_roots_conf(const fs::path& home, const std::string& text) {
  write_file(home / "Library/Application Support/Velloran/roots.conf", text);
}

// Turns paths into native strings so that EXPECT_EQ compares exact text, order included, and
// prints readable lists when it fails.
std::vector<std::string> texts(const std::vector<fs::path>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.native());
  return out;
}

// Expected list, traced: Code, Developer and src count by name alone. Experiments, Flat and zeta
// count by a marker in the folder or one level down. Deep is two levels down, Desktop, Documents
// and .config are excluded, Marked holds only a folder named like a marker, and Writing holds
// nothing. From roots.conf, Developer is not listed twice, Documents/Writing is added, ~/missing
// is dropped and the # line is ignored. The result comes back sorted by path.
TEST(ProjectRoots, FindsConventionalConfiguredAndMarkedHomeFoldersSorted) {
  const ScopedHome home;
  // Unset so that volumes would be looked at; the empty system root has no Volumes folder, so only
  // entries of the home can appear.
  const ScopedEnv skip("VELLORAN_SKIP_PROTECTED", nullptr);
  // The fake system root lets the test control what volumes exist, independent of the real
  // machine.
  TempDir system_root;  // no volumes at all
  const fs::path& h = home.path();

  make_folder(h / "Code");  // conventional: no marker needed
  make_folder(h / "Developer");
  make_folder(h / "src");
  write_file(h / "Experiments/app/package.json", "{}");  // a marker one level down
  write_file(h / "Deep/a/b/package.json", "{}");         // two levels down: not a project
  write_file(h / "Flat/Cargo.toml", "");                 // a marker right in the folder
  write_file(h / "zeta/.hidden/pom.xml", "");            // hidden subfolders are looked into
  write_file(h / "Desktop/package.json", "{}");          // a standard home folder never is a root
  write_file(h / "Documents/site/package.json", "{}");
  write_file(h / ".config/tool/package.json", "{}");  // hidden home entries are skipped
  write_file(h / "Marked/package.json/inner", "");    // a folder named like a marker is no marker
  write_file(h / "notes.txt", "");
  make_folder(h / "Writing");
  // Configured: one already found, one only reachable through the file, one that does not exist.
  write_roots_conf(h, "~/Developer\n~/Documents/Writing\n~/missing\n# ~/Deep\n");
  make_folder(h / "Documents/Writing");

  const auto roots = discover_project_roots(h, SystemLayout(system_root.path()));
  const std::vector<std::string> expected = {
      (h / "Code").native(),        (h / "Developer").native(), (h / "Documents/Writing").native(),
      (h / "Experiments").native(), (h / "Flat").native(),      (h / "src").native(),
      (h / "zeta").native(),
  };
  EXPECT_EQ(texts(roots), expected);
}

// Linked and Projects both lead to a folder with a marker one level down. ByLink holds a link to a
// marker file, which still counts as a marker. Dangling leads nowhere and is left out without
// error.
TEST(ProjectRoots, FollowsLinksToFoldersAndToMarkerFiles) {
  const ScopedHome home;
  // Set here because this test uses the default SystemLayout; with the variable set no volumes are
  // searched (see the next test), so nothing outside the fake home can enter the list.
  const ScopedEnv skip("VELLORAN_SKIP_PROTECTED", "1");
  TempDir elsewhere;
  write_file(elsewhere / "lib/build.gradle.kts", "");
  write_file(elsewhere / "real-marker", "");
  fs::create_directory_symlink(elsewhere.path(), home.path() / "Linked");
  fs::create_directory_symlink(elsewhere.path(), home.path() / "Projects");
  make_folder(home.path() / "ByLink");
  fs::create_symlink(elsewhere / "real-marker", home.path() / "ByLink/pubspec.yaml");
  fs::create_symlink(elsewhere / "nothing", home.path() / "Dangling");

  EXPECT_EQ(texts(discover_project_roots(home.path(), SystemLayout())),
            (std::vector<std::string>{(home.path() / "ByLink").native(), (home.path() / "Linked").native(),
                                      (home.path() / "Projects").native()}));
}

// Traced: Backup itself holds a marker but a volume is never a root; proj and Desktop qualify
// because names are not excluded on volumes; .hidden is left out at this level; empty has no
// marker. Neither the link to / nor the dangling Ejected link adds anything.
TEST(ProjectRoots, LooksAtOtherVolumesOnlyForTheCurrentUserAndWhenAllowed) {
  const ScopedHome home;
  TempDir system_root;
  const SystemLayout layout(system_root.path());
  const fs::path volumes = system_root / "Volumes";
  write_file(volumes / "Backup/package.json", "{}");  // the volume itself is never a root
  write_file(volumes / "Backup/proj/pom.xml", "");
  write_file(volumes / "Backup/Desktop/app/package.json", "{}");  // no names are excluded on volumes
  write_file(volumes / "Backup/.hidden/pom.xml", "");
  make_folder(volumes / "Backup/empty");
  // The start-up volume's own link, and a link that leads nowhere.
  fs::create_directory_symlink("/", volumes / "Macintosh HD");
  fs::create_directory_symlink(system_root / "gone", volumes / "Ejected");

  const std::vector<std::string> on_volumes = {(volumes / "Backup/Desktop").native(),
                                               (volumes / "Backup/proj").native()};
  {
    const ScopedEnv skip("VELLORAN_SKIP_PROTECTED", nullptr);
    EXPECT_EQ(texts(discover_project_roots(home.path(), layout)), on_volumes);
    // Another user's home: no volumes.
    TempDir other;
    EXPECT_TRUE(discover_project_roots(other.path(), layout).empty());
  }
  {
    // Set to the empty text still counts as set.
    const ScopedEnv skip("VELLORAN_SKIP_PROTECTED", "");
    EXPECT_TRUE(discover_project_roots(home.path(), layout).empty());
  }
}

// Runs `work` in a child process as the unprivileged user and returns what it printed.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& work) {
  // The child writes its output into a pipe. The parent reads that output until end of file and
  // then reaps the child.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  // In the child, the read end is closed and supplementary groups are dropped. The group is set
  // before the user, because once the user id is dropped, changing groups is no longer allowed.
  // Exit status 126 marks a failed drop.
  if (child == 0) {
    close(pipe_fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(126);
    // _exit is used instead of exit so that the child skips the inherited test framework's
    // teardown and static destructors. A short write exits with 1, and the parent then returns
    // nullopt.
    const std::string out = work();
    const ssize_t written = write(pipe_fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  // The parent must close its own write end; otherwise read never reaches end of file while that
  // end stays open.
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  // Stops on 0 (end of file) or -1 (error); each read appends only the n bytes it got.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Any abnormal or non-zero exit, including 126 from a failed drop, gives nullopt so the test can
  // say the step did not run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// With mode 0311 the owner can enter the home but not list it. Only names known in advance
// resolve: the conventional Projects and Code, then Alpha from roots.conf, in that order and
// unsorted. Marked, which can only be found by listing, is missed.
TEST(ProjectRoots, AnUnlistableHomeGivesConventionalThenConfiguredFoldersUnsorted) {
  // Needs root because changing ownership and switching to another user both need that privilege.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a step as the unprivileged user";
  const ScopedHome home;
  const ScopedEnv skip("VELLORAN_SKIP_PROTECTED", nullptr);
  const fs::path& h = home.path();
  make_folder(h / "Projects");
  make_folder(h / "Code");
  make_folder(h / "Alpha");
  write_file(h / "Marked/package.json", "{}");
  write_roots_conf(h, "~/Alpha\n");
  chown_tree(h, kNobody);
  // Searchable but not readable: every known name resolves, nothing can be listed.
  ASSERT_EQ(chmod(h.c_str(), 0311), 0);

  const auto printed = run_unprivileged([&] {
    std::string out;
    for (const auto& root : discover_project_roots(h, SystemLayout())) out += root.native() + "\n";
    return out;
  });
  // The mode is restored before any assertion so that the home can be cleaned up even when the
  // step failed.
  chmod(h.c_str(), 0755);
  ASSERT_TRUE(printed) << "the unprivileged step did not run";
  EXPECT_EQ(*printed, (h / "Projects").native() + "\n" + (h / "Code").native() + "\n" + (h / "Alpha").native() + "\n");
}

// direct has its marker in itself and child has one a level down. grandchild is two levels down, a
// folder named Cargo.toml is not a regular file, and a plain file or a missing path give false
// rather than an error.
TEST(ProjectRoots, HoldsAProjectLooksOneLevelDeepAtMostForRegularMarkerFiles) {
  TempDir dir;
  write_file(dir / "direct/settings.gradle", "");
  write_file(dir / "child/x/pubspec.yaml", "");
  write_file(dir / "grandchild/x/y/pubspec.yaml", "");
  make_folder(dir / "folder-marker/Cargo.toml");
  make_folder(dir / "empty");
  write_file(dir / "file", "");
  for (const auto& [name, holds] : std::vector<std::pair<std::string, bool>>{{"direct", true},
                                                                             {"child", true},
                                                                             {"grandchild", false},
                                                                             {"folder-marker", false},
                                                                             {"empty", false},
                                                                             {"file", false},
                                                                             {"missing", false}})
    EXPECT_EQ(holds_a_project(dir / name), holds) << name;
}

// A name counts as shared when it has no leading digit: the empty name has none, and v8.5 starts
// with a letter.
TEST(ProjectRoots, SharedStoresAreNamesThatDoNotStartWithADigit) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"modules-2", true},         {"8.5", false}, {"", true}, {"0", false}, {"9-beta", false}, {"caches", true},
      {"\xC3\xA9t\xC3\xA9", true}, {"v8.5", true},
  };
  for (const auto& [name, shared] : cases) EXPECT_EQ(is_shared_store(name), shared) << name;
}

TEST(ShellConfig, ReadsTheFirstQualifyingExportLine) {
  TempDir home;
  const std::string h = home.path().native();
  // Each case lists the start-up files to write and the value expected; nullopt means that no line
  // in any file qualifies.
  const struct {
    const char* variable;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> expected;
  } cases[] = {
      {"ANDROID_HOME", {{".zshrc", "export ANDROID_HOME=$HOME/Library/Android/sdk\n"}}, h + "/Library/Android/sdk"},
      {"ANDROID_HOME", {{".zshrc", "export ANDROID_HOME=\"$HOME/Library/Android/sdk\"\n"}}, h + "/Library/Android/sdk"},
      {"ANDROID_HOME", {{".zshrc", "  export ANDROID_HOME='~/sdk'  \n"}}, h + "/sdk"},
      {"ANDROID_HOME", {{".zshrc", "export ANDROID_HOME=${HOME}/sdk"}}, h + "/sdk"},
      // Other variables cannot be resolved: the next line is tried.
      {"ANDROID_HOME", {{".zshrc", "export ANDROID_HOME=$SDK_ROOT/x\nexport ANDROID_HOME=/opt/sdk\n"}}, "/opt/sdk"},
      {"ANDROID_HOME", {{".zshrc", "export ANDROID_HOME=$HOME/$SUB\n"}}, std::nullopt},
      {"ANDROID_HOME", {{".zshrc", "export ANDROID_HOME=sdk\n"}}, "sdk"},
      {"JAVA_HOME", {{".zshrc", "export JAVA_HOME=/a\nexport JAVA_HOME=/b\n"}}, "/a"},
      {"JAVA_HOME", {{".zshrc", "export JAVA_HOME=/a # the old one\n"}}, "/a # the old one"},
      {"JAVA_HOME", {{".zshrc", "export JAVA_HOME=/crlf\r\n"}}, "/crlf"},
      // Only the exact form counts.
      {"JAVA_HOME",
       {{".zshrc",
         "JAVA_HOME=/x\nexport JAVA_HOME = /x\nexport  JAVA_HOME=/x\nexport java_home=/x\nexport JAVA_HOME_X=/x\n"
         "#export JAVA_HOME=/x\nexport JAVA_HOME=\"\"\nexport JAVA_HOME=\n"}},
       std::nullopt},
      // Files in their order, whatever order lines appear in.
      {"JAVA_HOME", {{".bashrc", "export JAVA_HOME=/late\n"}, {".zprofile", "export JAVA_HOME=/early\n"}}, "/early"},
      // A file that is not UTF-8 is passed over.
      {"JAVA_HOME",
       {{".zshrc", "export JAVA_HOME=/bad\xff\n"}, {".profile", "export JAVA_HOME=/from-profile\n"}},
       "/from-profile"},
  };
  // Every known start-up file is deleted before each case so that files from an earlier case
  // cannot supply a value.
  for (const auto& c : cases) {
    for (const char* file : {".zshrc", ".zprofile", ".zshenv", ".bash_profile", ".bashrc", ".profile"})
      fs::remove(home / file);
    std::string shown;
    for (const auto& [file, content] : c.files) {
      write_file(home / file, content);
      // Collects the file names and their contents for the failure message.
      shown += file + ": " + content;
    }
    const auto found = shell_config_path(home.path(), c.variable);
    // Compares as optional strings so that a failure prints text on both sides.
    EXPECT_EQ(found ? std::optional<std::string>(found->native()) : std::nullopt, c.expected) << shown;
  }
}

}  // namespace
}  // namespace velloran_test
