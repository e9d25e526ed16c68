// Whole-file reads with their size limit, and folder listings entry by entry.
#include "files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "support/agent_harness.hpp"

namespace velloran_core::files {
namespace {

namespace fs = std::filesystem;
using velloran_test::TempDir;
using velloran_test::write_file;
using velloran_test::write_sparse;

TEST(ReadRegularFile, WholeContentOrWhyNot) {
  TempDir dir;
  write_file(dir / "small", "export A=1\n");
  write_file(dir / "empty", "");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // nobody writes it: must not hang
  // Sparse files exactly at kMaxFileBytes and one byte past it show that the limit is inclusive.
  write_sparse(dir / "at-limit", kMaxFileBytes);
  write_sparse(dir / "past-limit", kMaxFileBytes + 1);
  write_sparse(dir / "terabyte", uint64_t{1} << 40);
  // Through a link the target's size is what is judged, so the link fails like the file it names.
  fs::create_symlink(dir / "terabyte", dir / "link-to-terabyte");

  struct Case {
    const char* name;
    std::optional<size_t> size;  // absent: unreadable
    std::errc why;
  } cases[] = {
      {"small", 11, {}},
      {"empty", 0, {}},
      {"at-limit", kMaxFileBytes, {}},
      {"past-limit", std::nullopt, std::errc::file_too_large},
      {"terabyte", std::nullopt, std::errc::file_too_large},
      {"link-to-terabyte", std::nullopt, std::errc::file_too_large},
      {"folder", std::nullopt, std::errc::is_a_directory},
      {"fifo", std::nullopt, std::errc::invalid_argument},
      {"missing", std::nullopt, std::errc::no_such_file_or_directory},
  };
  // A failed read returns no content and sets ec to the reason. A successful one returns the whole
  // text and leaves ec empty.
  for (const auto& c : cases) {
    std::error_code ec;
    const auto content = read_regular_file(dir / c.name, ec);
    ASSERT_EQ(content.has_value(), c.size.has_value()) << c.name;
    if (content) {
      EXPECT_EQ(content->size(), *c.size) << c.name;
      EXPECT_FALSE(ec) << c.name;
    } else {
      EXPECT_EQ(ec, std::make_error_code(c.why)) << c.name << ": " << ec.message();
    }
  }
  EXPECT_EQ(read_regular_file(dir / "small"), "export A=1\n");
  // A caller may ask for less.
  EXPECT_FALSE(read_regular_file(dir / "small", 10));
  EXPECT_TRUE(read_regular_file(dir / "small", 11));
}

TEST(ForEachEntry, EveryEntryOnceWithoutTheDotEntries) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / ".hidden");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  std::multiset<std::string> names;
  EXPECT_TRUE(for_each_entry(dir.path(), [&](const fs::directory_entry& entry) {
    EXPECT_EQ(entry.path().parent_path(), dir.path());
    names.insert(entry.path().filename().native());
  }));
  // The dangling link is still listed under its own name, and the hidden folder is listed too.
  EXPECT_EQ(names, (std::multiset<std::string>{"file", "folder", ".hidden", "dangling"}));

  // A visitor that answers a flag ends the listing with false.
  size_t seen = 0;
  // Stopping early still counts as a successful listing: the call returns true, and seen shows
  // exactly two entries were visited.
  EXPECT_TRUE(for_each_entry(dir.path(), [&](const fs::directory_entry&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2u);

  // A file, a missing path and a dangling link cannot be listed. The call returns false without
  // visiting anything.
  for (const fs::path& unlistable : {dir / "file", dir / "missing", dir / "dangling"}) {
    bool visited = false;
    EXPECT_FALSE(for_each_entry(unlistable, [&](const fs::directory_entry&) { visited = true; })) << unlistable;
    EXPECT_FALSE(visited);
  }
  // An empty folder lists successfully with no visit at all.
  EXPECT_TRUE(for_each_entry(dir / "folder", [](const fs::directory_entry&) { ADD_FAILURE(); }));
}

}  // namespace
}  // namespace velloran_core::files
