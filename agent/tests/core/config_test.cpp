// The configuration files: where they lie, and what "roots.conf" yields.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "config.hpp"
#include "support/agent_harness.hpp"
#include "support/scoped_env.hpp"

namespace velloran_core::config {
namespace {

using velloran_test::ScopedEnv;
using velloran_test::TempDir;
using velloran_test::write_file;
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(ProjectRootsText, EntriesTrimmedExpandedAndDeduplicated) {
  // Tilde entries expand against this home. Then each path is normalised lexically before
  // duplicates are compared, which is why four spellings of one folder give a single root.
  const fs::path home = "/Users/u";
  struct Case {
    const char* name;
    std::string text;
    Paths roots;
  } cases[] = {
      {"one folder three ways", "~/Code\n~/Code/\n/Users/u/Code\n/Users//u/./Code\n", {"/Users/u/Code"}},
      {"comments and blanks", "# header\n\n   # indented comment\n\t\n  /srv/work  \n", {"/srv/work"}},
      {"CRLF", "# c\r\n~/A\r\n/b\r\n", {"/Users/u/A", "/b"}},
      {"home alone", "~\n~/\n", {"/Users/u"}},
      {"first wins, order kept", "/z\n/a\n/z/\n", {"/z", "/a"}},
      {"relative and tilde-user kept as written", "projects\n~other/x\n", {"projects", "~other/x"}},
      {"no final line feed", "/last", {"/last"}},
      {"empty", "", {}},
  };
  // Parsing works on text alone. None of these folders exists, yet they come back, so existence is
  // only checked when loading.
  for (const auto& c : cases) EXPECT_EQ(parse_project_roots(c.text, home), c.roots) << c.name;
  // Without a home folder the caller passes an empty path: "~" entries come out empty or relative.
  EXPECT_EQ(parse_project_roots("~\n~/Code\n", fs::path()), (Paths{"", "Code"}));
}

// Each test gets a fresh home inside its own temporary folder, with HOME pointed at it. folder_ is
// where the configuration files are expected, though SetUp does not create it.
class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    fs::create_directories(home_);
    env_.set("HOME", home_.string());
    folder_ = home_ / "Library/Application Support/Velloran";
  }
  TempDir dir_;
  fs::path home_, folder_;
  ScopedEnv env_;
};

TEST_F(ConfigFiles, PathsLieInTheApplicationSupportFolder) {
  EXPECT_EQ(Config::whitelist_path(), folder_ / "whitelist.conf");
  EXPECT_EQ(Config::project_roots_path(), folder_ / "roots.conf");
  EXPECT_FALSE(fs::exists(folder_));  // nothing is created
  // With HOME empty, the path falls back to the current user's home folder from the password
  // database.
  env_.set("HOME", "");
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Config::project_roots_path(), fs::path(entry->pw_dir) / "Library/Application Support/Velloran/roots.conf");
}

TEST_F(ConfigFiles, LoadKeepsExistingFoldersOnly) {
  EXPECT_TRUE(Config::load_project_roots().empty());  // no file
  fs::create_directories(home_ / "Code");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "link");
  write_file(dir_ / "a-file", "");
  write_file(folder_ / "roots.conf", "# Velloran project folders\r\n~/Code\r\n" + (home_ / "Code").string() +
                                         "/\r\nrelative-velloran-entry\r\n" + (dir_ / "a-file").string() + "\r\n" +
                                         (dir_ / "missing").string() + "\r\n" + (dir_ / "link").string() + "\r\n");
  // Entries come back in file order, and only those naming an existing folder survive. The
  // repeated spelling of Code, the relative entry, the plain file and the missing path are all
  // dropped. The link to a folder is kept as written, not resolved.
  EXPECT_EQ(Config::load_project_roots(), (Paths{home_ / "Code", dir_ / "link"}));
}

TEST_F(ConfigFiles, UnreadableOrNonUtf8FileGivesNothing) {
  fs::create_directories(home_ / "Code");
  write_file(folder_ / "roots.conf", "~/Code\n\xff\n");
  EXPECT_TRUE(Config::load_project_roots().empty());
  fs::remove(folder_ / "roots.conf");
  fs::create_directories(folder_ / "roots.conf");  // a folder where the file should be
  EXPECT_TRUE(Config::load_project_roots().empty());
  fs::remove(folder_ / "roots.conf");
  // A sparse file this large uses little disk space. It must be refused by its size, not read, and
  // gives no roots.
  velloran_test::write_sparse(folder_ / "roots.conf", uint64_t{1} << 40);  // a terabyte, sparse
  EXPECT_TRUE(Config::load_project_roots().empty());
}

TEST_F(ConfigFiles, PathsAreTheSameHoweverHomeIsSpelled) {
  // A trailing slash or dot component in HOME must not show up in the returned paths.
  for (const std::string& spelled : {home_.string() + "/", home_.string() + "//.", home_.string() + "/./"}) {
    env_.set("HOME", spelled);
    EXPECT_EQ(Config::whitelist_path(), folder_ / "whitelist.conf") << spelled;
    EXPECT_EQ(Config::project_roots_path(), folder_ / "roots.conf") << spelled;
  }
}

}  // namespace
}  // namespace velloran_core::config
