// "delete": removes the paths of the request on standard input, each after validation, to the
// Trash or permanently as the request says, and reports each path in request order.

#include <cstdint>
#include <filesystem>
#include <variant>
#include <vector>

#include "commands.hpp"
#include "folder_size/browse_cache.hpp"
#include "folder_size/folder_size.hpp"
#include "request.hpp"
#include "safety/safe_delete.hpp"
#include "safety/validated_path.hpp"

namespace velloran_agent::commands {
namespace {

namespace fs = std::filesystem;
namespace safety = velloran_core::safety;
using velloran_core::safety::ForUninstall;
using velloran_core::safety::ValidatedPath;

// Forgets the folder sizes that the removals made wrong. The request's own text is what
// other commands were asked about; the path actually removed covers a request that reached it
// through a linked folder. Failures of the cache are not reported: the removals stand.
void invalidate_removed(const std::vector<std::pair<fs::path, fs::path>>& removed) {
  std::vector<fs::path> paths;
  for (const auto& [requested, actual] : removed) {
    paths.push_back(requested);
    if (actual != requested) paths.push_back(actual);
  }
  velloran_core::folder_size::forget_removed(paths);
}

}  // namespace

Done delete_paths(const Args& /*args*/, Output& out) {
  auto request = dto::read_delete_request();
  if (std::holds_alternative<dto::ReadFailure>(request)) return Failure{"failed to read delete request from stdin", 1};
  if (const auto* bad = std::get_if<dto::ParseFailure>(&request))
    return Failure{"invalid delete request: " + bad->message, 1};
  const dto::DeleteRequest& req = std::get<dto::DeleteRequest>(request);

  const safety::SafeDelete deleter{req.dry_run ? safety::DryRun::yes : safety::DryRun::no};
  const auto method = req.permanent ? safety::DeleteMethod::Permanent : safety::DeleteMethod::Trash;
  const ForUninstall mode = req.uninstall ? ForUninstall::yes : ForUninstall::no;

  // The request is one removal: a file linked from several of its paths counts once, with the
  // path that holds its last link, and one linked from elsewhere not at all.
  safety::RequestTally request_freed;
  uint64_t freed_bytes = 0;
  uint64_t ok_count = 0;
  uint64_t fail_count = 0;
  // The request's text and what was removed, for the paths that went (or went in part).
  std::vector<std::pair<fs::path, fs::path>> removed;

  for (const std::string& path : req.paths) {
    const auto validated = ValidatedPath::validate(path, mode);
    if (!validated) {
      emit(out, dto::DeleteResult{path, false, 0, validated.error().message()});
      ++fail_count;
      continue;
    }
    const auto outcome = deleter.execute(*validated, method, &request_freed);
    if (!outcome) {
      // A permanent removal that failed part of the way (protected entries kept, or an error
      // after some files went) still freed what it removed; a dry run says what it would free.
      const safety::PartialRemoval& partial = outcome.error().partial;
      emit(out, dto::DeleteResult{path, false, partial.bytes, outcome.error().message()});
      freed_bytes += partial.bytes;
      ++fail_count;
      if (partial.removed_anything) removed.emplace_back(path, validated->removal_target());
      continue;
    }
    removed.emplace_back(path, outcome->path);
    emit(out, dto::DeleteResult{path, true, outcome->bytes, std::nullopt});
    freed_bytes += outcome->bytes;
    ++ok_count;
  }

  emit(out, dto::DeleteFinished{freed_bytes, ok_count, fail_count});
  if (!removed.empty()) invalidate_removed(removed);
  return {};
}

}  // namespace velloran_agent::commands
