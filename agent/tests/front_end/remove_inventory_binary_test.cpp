// "remove-inventory" run as the application runs it, inside a fake machine: the request errors
// and their statuses, the one "inventory_removed" event, and the size cache forgotten only for
// what a successful removal changed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "support/agent_harness.hpp"
#include "support/kept_figures.hpp"

namespace velloran_test {
namespace {

using nlohmann::json;
namespace folder_size = velloran_core::folder_size;

// The size cache sits at a fixed place under the fake home, so the test and the agent read and
// write the same file.
fs::path cache_file(const fs::path& home) { return home / ".velloran/browse-cache.json"; }

// Every request error is expected as this one object, with "type" and "message" and nothing else.
json error_line(const std::string& message) { return {{"type", "error"}, {"message", message}}; }

// The cases cover bytes that are not UTF-8, text that is not JSON, a missing or non-string id, and
// a kind spelled in the wrong case; the unknown kind is quoted in the message with its newline and
// quote escaped.
TEST(RemoveInventoryCommand, RequestErrorsEndWithStatusTwo) {
  FakeSystem sys;
  const struct {
    std::string input;
    json line;
  } cases[] = {
      {"\xFF\xFE{}", error_line("could not read the request")},
      {"{", error_line("malformed removal request")},
      {R"({"kind":"avd"})", error_line("malformed removal request")},
      {R"({"kind":"avd","id":7})", error_line("malformed removal request")},
      {R"({"kind":"AVD","id":"Pixel"})", error_line("unknown removal kind \"AVD\"")},
      {R"({"kind":"avd\n\"","id":""})", error_line("unknown removal kind \"avd\\n\\\"\"")},
  };
  // One FakeSystem serves every case, so the single check of calls() after the loop catches a tool
  // started by any of them.
  for (const auto& c : cases) {
    const RunResult r = sys.run({"remove-inventory"}, c.input);
    EXPECT_EQ(r.exit_status, 2) << c.input;
    EXPECT_EQ(r.lines, std::vector<json>{c.line}) << c.input;
  }
  EXPECT_TRUE(sys.calls().empty());
}

TEST(RemoveInventoryCommand, OneEventEchoingTheRequestAndTheCacheForgetsOnlyOnSuccess) {
  FakeSystem sys;
  const fs::path docker_folder = sys.home() / "Library/Containers/com.docker.docker";
  const fs::path other = sys.home() / "Projects";
  fs::create_directories(docker_folder / "Data");
  fs::create_directories(other);
  {
    // The block closes before any run, so the cache is saved to disk before the agent loads it.
    folder_size::BrowseCache cache;
    velloran_test::keep_figure(cache, docker_folder / "Data", 4096, 100);
    velloran_test::keep_figure(cache, other, 4096, 100);
    cache.save(cache_file(sys.home()));
  }
  // The cache is reloaded from the file on each call, so it reflects what the agent itself wrote,
  // with keys in the order dirs() yields them.
  const auto cached = [&] {
    std::vector<std::string> out;
    const auto cache = folder_size::BrowseCache::load(cache_file(sys.home()));
    for (const auto& [k, v] : cache.dirs()) out.push_back(k);
    return out;
  };
  // Comparing against an ordered vector relies on dirs() listing the Data folder before Projects.
  const std::vector<std::string> both = {(sys.home() / "Library/Containers/com.docker.docker/Data").native(),
                                         other.native()};
  ASSERT_EQ(cached(), both);

  // The tool refuses: its words, status 0, the cache as it was.
  sys.add_tool("docker", "", 1, "Error response from daemon: a prune operation is already running\nmore\n");
  RunResult r = sys.run({"remove-inventory"}, R"({"kind":"docker-images","id":"anything"})");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.lines,
            (std::vector<json>{{{"type", "inventory_removed"},
                                {"kind", "docker-images"},
                                {"id", "anything"},
                                {"ok", false},
                                {"error", "Error response from daemon: a prune operation is already running"}}}));
  EXPECT_EQ(cached(), both);

  // It succeeds: the id is echoed although the removal ignores it, "error" is left out, and the
  // engine's folder is forgotten.
  sys.add_tool("docker", "Total reclaimed space: 1.2GB\n", 0);
  // The keys arrive in reverse order and the id has spaces; raw_lines pins the exact written text:
  // type, kind, id, ok, in that order, with no "error" key.
  r = sys.run({"remove-inventory"}, R"({"id":" x ","kind":"docker-images"})");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.raw_lines,
            std::vector<std::string>{R"({"type":"inventory_removed","kind":"docker-images","id":" x ","ok":true})"});
  // Only the Data folder under the engine's folder is forgotten; Projects keeps its figure.
  EXPECT_EQ(cached(), std::vector<std::string>{other.native()});
  // The prune arguments are fixed and do not depend on the id.
  EXPECT_EQ(sys.calls("docker").back(), (std::vector<std::string>{"docker", "image", "prune", "-a", "-f"}));
}

// An id with NUL or another control character is a malformed request, whatever the kind: no
// tool is started, nothing is removed, no "inventory_removed" is written.
TEST(RemoveInventoryCommand, ControlCharactersInTheIdMakeTheRequestMalformed) {
  FakeSystem sys;
  // Every tool a kind might start is installed, so any tool that does start is recorded in calls()
  // instead of failing unseen.
  for (const char* tool : {"xcrun", "docker", "brew", "ps", "avdmanager", "sdkmanager"}) sys.add_tool(tool, "", 0);
  const fs::path sdk_bin = sys.home() / "Library/Android/sdk/cmdline-tools/latest/bin";
  fs::create_directories(sdk_bin);
  // The SDK tools are reached through links under the SDK path and log there, which is why
  // calls.log in sdk_bin is checked separately.
  fs::create_symlink(sys.tools() / "avdmanager", sdk_bin / "avdmanager");
  fs::create_symlink(sys.tools() / "sdkmanager", sdk_bin / "sdkmanager");
  const fs::path snapshots = sys.home() / ".android/avd/Pixel_7.avd/snapshots";
  // The ini's path points at the AVD folder, so a snapshot removal would find ram.bin if
  // validation let it through.
  write_file(sys.home() / ".android/avd/Pixel_7.ini", "path=" + snapshots.parent_path().native() + "\n");
  write_file(snapshots / "ram.bin", "ram");

  const char* kinds[] = {"avd",           "simulator",     "sdk",      "directory",   "docker-build-cache",
                         "docker-images", "avd-snapshots", "avd-wipe", "sim-runtime", "sim-unavailable",
                         "brew-cleanup"};
  // The ids are raw JSON escapes, so the parser turns them into NUL, newline, tab, DEL, U+0085 and
  // ESC; eleven kinds times eight ids gives 88 runs.
  const char* ids[] = {R"(all\u0000)", R"(Pixel_7\u0000_backup)", R"(\u0000)",   R"(Pixel_7\n)", R"(\t)",
                       R"(\u007f)",    R"(Pixel_7\u0085)",        R"(\u001b[2J)"};
  for (const char* kind : kinds) {
    for (const char* id : ids) {
      const std::string request = std::string(R"({"kind":")") + kind + R"(","id":")" + id + R"("})";
      const RunResult r = sys.run({"remove-inventory"}, request);
      EXPECT_EQ(r.exit_status, 2) << request;
      EXPECT_EQ(r.lines, std::vector<json>{error_line("malformed removal request")}) << request;
    }
  }
  EXPECT_TRUE(sys.calls().empty());
  EXPECT_FALSE(fs::exists(sdk_bin / "calls.log"));  // the SDK's tools log beside themselves
  EXPECT_TRUE(fs::exists(snapshots / "ram.bin"));
}

TEST(RemoveInventoryCommand, RefusedIdsReachNoTool) {
  FakeSystem sys;
  sys.add_tool("xcrun", "", 0);
  // The array form gives kind then id; "all" is refused before xcrun runs, yet the exit status is
  // still 0 and one event is written.
  const RunResult r = sys.run({"remove-inventory"}, R"(["simulator","all"])");
  EXPECT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0]["ok"], false);
  EXPECT_EQ(r.lines[0]["error"],
            "\u201C"
            "all"
            "\u201D can't be removed: simctl would take it for more than one item.");
  EXPECT_TRUE(sys.calls().empty());
}

}  // namespace
}  // namespace velloran_test
