// velloran-bench-cache: loading and saving the folder-size cache file at its trim limits
// (1000 folder sizes, 64 largest-file lists), the way every measuring command pays for it once.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "folder_size/browse_cache.hpp"

namespace {

namespace fs = std::filesystem;
using velloran_core::folder_size::BrowseCache;

constexpr int kFolders = 1000;
constexpr int kLists = 64;
constexpr int kFilesPerList = 50;
constexpr int kInvalidations = 500;

// A full cache file as the agent writes it, with realistic path lengths.
std::string full_cache_text() {
  const auto now = static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  std::string s = R"({"version":2,"dirs":{)";
  for (int i = 0; i < kFolders; ++i)
    s += fmt::format(
        R"({}"/Users/someone/Library/Caches/com.example.application-{:04}/Cache.db-folder":{{"size_bytes":{},"apparent_bytes":{},"computed_at":{},"mtime_ns":{}}})",
        i ? "," : "", i, 4096ull * (i + 1), 4000ull * (i + 1), now - static_cast<unsigned>(i),
        1'690'000'000'123'456'789ull + i);
  s += R"(},"top_files":{)";
  for (int l = 0; l < kLists; ++l) {
    s += fmt::format(R"({}"/Users/someone/Projects/project-{:02}":{{"computed_at":{},"files":[)", l ? "," : "", l,
                     now - static_cast<unsigned>(l));
    for (int f = 0; f < kFilesPerList; ++f)
      s += fmt::format(
          R"({}{{"path":"/Users/someone/Projects/project-{:02}/build/outputs/artifact-{:03}.bin","size_bytes":{}}})",
          f ? "," : "", l, f, 1'000'000ull * (kFilesPerList - f));
    s += "]}";
  }
  s += R"(},"invalidated":{)";
  for (int i = 0; i < kInvalidations; ++i)
    s += fmt::format(R"({}"/Users/someone/Downloads/removed-item-{:04}":{})", i ? "," : "", i,
                     now - static_cast<unsigned>(i));
  return s + "}}";
}

class CacheFile {
 public:
  CacheFile() {
    std::string templ = (fs::temp_directory_path() / "velloran-bench-cache-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
    file_ = dir_ / "browse-cache.json";
    text_ = full_cache_text();
  }
  ~CacheFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void reset() const { std::ofstream(file_, std::ios::binary | std::ios::trunc) << text_; }
  const fs::path& file() const { return file_; }
  size_t bytes() const { return text_.size(); }

 private:
  fs::path dir_, file_;
  std::string text_;
};

void LoadFullCache(benchmark::State& state) {
  CacheFile f;
  f.reset();
  for (auto _ : state) {
    BrowseCache cache = BrowseCache::load(f.file());
    benchmark::DoNotOptimize(cache.dirs().size());
  }
  state.counters["file_KiB"] = static_cast<double>(f.bytes()) / 1024.0;
}

// What a measuring command adds: load, one change, and the merging save (which reads the file
// again and writes it whole).
void LoadChangeSaveFullCache(benchmark::State& state) {
  CacheFile f;
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    BrowseCache cache = BrowseCache::load(f.file());
    cache.invalidate_subtree("/Users/someone/Downloads/just-removed");
    cache.save(f.file());
  }
  state.counters["file_KiB"] = static_cast<double>(f.bytes()) / 1024.0;
}

// A removal request for a very deep path: the cache forgets that path's ancestors and
// descendants. Also invalidates a folder inside it once the path itself is remembered as
// invalidated, where every ancestor of the second path shares a long start with a stored key.
void InvalidateDeepPath(benchmark::State& state) {
  CacheFile f;
  f.reset();
  const BrowseCache loaded = BrowseCache::load(f.file());
  std::string text = "/Users/someone/Downloads";
  for (int64_t i = 0; i < state.range(0); ++i) text += "/d";
  // Made once: a path object of this many components is itself costly to build.
  const fs::path deep(text), inner(text + "/inner");
  for (auto _ : state) {
    state.PauseTiming();
    BrowseCache cache = loaded;
    state.ResumeTiming();
    cache.invalidate_subtree(deep);
    cache.invalidate_subtree(inner);
    benchmark::DoNotOptimize(cache.invalidated().size());
  }
  state.counters["path_KiB"] = static_cast<double>(text.size()) / 1024.0;
}

}  // namespace

BENCHMARK(InvalidateDeepPath)
    ->Arg(1000)
    ->Arg(30000)
    ->Arg(300000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(LoadFullCache)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(LoadChangeSaveFullCache)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
