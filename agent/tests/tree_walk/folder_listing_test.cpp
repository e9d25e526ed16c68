// Folder listings from an open handle: every entry but the dot entries, the error of a folder
// that cannot be listed, and the reading rule that passes over an entry the system cannot read
// instead of ending there.
#include "tree_walk/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "support/agent_harness.hpp"

namespace velloran_core::tree_walk {
namespace {

namespace fs = std::filesystem;
using velloran_test::TempDir;
using velloran_test::write_file;

TEST(ReadListing, PassesOverAnErrorAndEndsWhereItCannotGoOn) {
  // 'a'..'z' an entry, 'E' an error, end after the script.
  struct Case {
    const char* script;
    const char* visited;
  } cases[] = {
      {"", ""},      {"abc", "abc"},   {"aEbc", "abc"}, {"Eab", "ab"},
      {"abE", "ab"}, {"aEbEc", "abc"}, {"aEEbc", "a"},  // the same place fails again: nothing further can be read
      {"EE", ""},
  };
  for (const auto& c : cases) {
    const std::string script = c.script;
    size_t at = 0;
    std::string visited;
    read_listing([&] {
      if (at == script.size()) return ListingStep::end;
      const char step = script[at++];
      if (step == 'E') return ListingStep::error;
      visited.push_back(step);
      return ListingStep::entry;
    });
    EXPECT_EQ(visited, c.visited) << c.script;
  }
}

TEST(FolderListing, EveryEntryButTheDotEntriesThenTheEnd) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / ".hidden");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const bool from_handle : {false, true}) {
    FolderListing listing = from_handle ? FolderListing(posix::Fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)))
                                        : FolderListing(dir.path());
    ASSERT_TRUE(listing.is_open());
    std::set<std::string> names;
    const char* name;
    unsigned char type;
    while (listing.next(name, type) == ListingStep::entry) {
      names.insert(name);
      // The handle reaches the entries the listing names.
      struct stat st {};
      EXPECT_EQ(::fstatat(listing.fd(), name, &st, AT_SYMLINK_NOFOLLOW), 0) << name;
      if (std::string(name) == "folder") {
        EXPECT_TRUE(type == DT_DIR || type == DT_UNKNOWN);
      }
    }
    EXPECT_EQ(listing.error(), 0);
    EXPECT_EQ(listing.next(name), ListingStep::end);
    EXPECT_EQ(names, (std::set<std::string>{"file", "folder", ".hidden", "dangling"})) << from_handle;
  }
}

TEST(FolderListing, WhatCannotBeListedSaysWhy) {
  TempDir dir;
  write_file(dir / "file", "x");
  const struct {
    fs::path folder;
    int error;
  } cases[] = {{dir / "missing", ENOENT}, {dir / "file", ENOTDIR}};
  for (const auto& c : cases) {
    FolderListing listing(c.folder);
    EXPECT_FALSE(listing.is_open()) << c.folder;
    EXPECT_EQ(listing.error(), c.error) << c.folder;
    EXPECT_EQ(listing.fd(), -1);
    const char* name;
    EXPECT_EQ(listing.next(name), ListingStep::end);
  }
  FolderListing none{posix::Fd()};
  EXPECT_FALSE(none.is_open());
  EXPECT_EQ(none.error(), EBADF);
}

}  // namespace
}  // namespace velloran_core::tree_walk
