// The cache-directory tag that marks a folder as a cache of regenerable output.
#include "project_rules/cachedir_tag.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

using velloran_core::project_rules::has_cachedir_tag;

// The tag file must begin with this exact 43-byte line, compared byte for byte.
const std::string kSignature = "Signature: 8a477f597d28d172789f06886806bc55";

TEST(CachedirTag, OnlyARegularFileStartingWithTheSignatureCounts) {
  TempDir dir;
  write_file(dir / "exact/CACHEDIR.TAG", kSignature);
  write_file(dir / "commented/CACHEDIR.TAG",
             kSignature + "\n# This file is a cache directory tag created by a build tool.\n");
  // Taking 42 characters drops the last hex digit, so a signature short by one byte is not a tag.
  write_file(dir / "short/CACHEDIR.TAG", kSignature.substr(0, 42));
  // The same hex in upper case is refused: the comparison respects case.
  write_file(dir / "other/CACHEDIR.TAG", "Signature: 8A477F597D28D172789F06886806BC55");
  write_file(dir / "empty/CACHEDIR.TAG", "");
  fs::create_directories(dir / "linked");
  // A link to a valid tag does not count; only a regular file with that name does.
  fs::create_symlink(dir / "exact/CACHEDIR.TAG", dir / "linked/CACHEDIR.TAG");
  fs::create_directories(dir / "folder/CACHEDIR.TAG");
  fs::create_directories(dir / "untagged");

  const std::pair<const char*, bool> cases[] = {
      {"exact", true},   {"commented", true}, {"short", false},    {"other", false},   {"empty", false},
      {"linked", false}, {"folder", false},   {"untagged", false}, {"missing", false},
  };
  // The folder missing is never made, so an absent folder reads as untagged rather than failing.
  for (const auto& [folder, tagged] : cases) EXPECT_EQ(has_cachedir_tag(dir / folder), tagged) << folder;
}

}  // namespace
}  // namespace velloran_test
