// "browse": the children of one folder by size, each written as soon as it is measured, then the
// folder's largest files and totals.

#include <filesystem>
#include <system_error>

#include "browse/browse.hpp"
#include "commands.hpp"
#include "text.hpp"

namespace velloran_agent::commands {
namespace {

namespace browse_core = velloran_core::browse;
using velloran_core::text::display_text;

// Maps the core's kind byte to the event's word; any value other than file or package, unknown
// ones included, is shown as a directory.
dto::BrowseKind kind_word(uint8_t kind) {
  switch (kind) {
    case browse_core::kFile:
      return dto::BrowseKind::File;
    case browse_core::kPackage:
      return dto::BrowseKind::Package;
    default:
      return dto::BrowseKind::Directory;
  }
}

}  // namespace

Done browse(const Args& args, Output& out) {
  namespace fs = std::filesystem;
  // A missing argument is a usage error with status 2; a path that is not a folder, or whose check
  // fails, ends with status 1 before any event is written.
  if (args.empty()) return Failure{"usage: browse <directory>", 2};
  const std::string& argument = args.front();
  const fs::path folder(argument);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Failure{display_text(argument) + " is not a browsable directory", 1};

  emit(out, dto::BrowseStarted{display_text(folder)});
  // Each child is emitted from inside the callback as soon as the core measures it, so entries
  // reach the output before the largest files and totals.
  const auto result = browse_core::browse(folder, [&](const browse_core::BrowseEntry& e) {
    emit(out, dto::BrowseEntry{display_text(e.path), kind_word(e.kind), e.size_bytes, e.apparent_bytes, e.cleanable,
                               e.handled_by, e.protected_reason, e.partial});
  });
  // A browse that fails reports an error event but the command still returns success, possibly
  // after some entries were already streamed.
  if (!result) {
    emit(out, dto::Error{"cannot browse " + display_text(argument) + ": " + result.error().detail()});
    return {};
  }

  dto::BrowseFiles files;
  for (const auto& [path, size] : result->top) files.top.push_back(dto::BrowseFileDto{display_text(path), size});
  emit(out, files);
  emit(out, dto::BrowseFinished{result->total_bytes, result->entry_count, result->from_cache});
  return {};
}

}  // namespace velloran_agent::commands
