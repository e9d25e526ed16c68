/*
 * Gathers Docker storage for the inventory. The container folder's allocated size comes from the
 * shared size cache in every case. Only when the docker command starts and succeeds are its
 * "system df" JSON rows parsed into stores; otherwise the note tells which step failed.
 */
#include "inventory/docker.hpp"

#include <system_error>

#include "folder_size/folder_size.hpp"
#include "process.hpp"
#include "text.hpp"
#include "tool_reclaim/docker_usage.hpp"

namespace velloran_core::inventory {

namespace fs = std::filesystem;

fs::path docker_cli() { return docker_cli(platform::SystemLayout::current()); }

// Candidates go through the layout, and is_regular_file follows links, so a linked binary counts.
fs::path docker_cli(const platform::SystemLayout& layout) {
  for (const std::string_view fixed : {"/usr/local/bin/docker", "/opt/homebrew/bin/docker",
                                       "/Applications/Docker.app/Contents/Resources/bin/docker"}) {
    fs::path candidate = layout.path(fixed);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return "docker";
}

DockerSection scan_docker(const fs::path& home, folder_size::SharedCache* cache) {
  return scan_docker(home, cache, platform::SystemLayout::current());
}

DockerSection scan_docker(const fs::path& home, folder_size::SharedCache* cache, const platform::SystemLayout& layout) {
  DockerSection section;
  section.on_disk_bytes =
      folder_size::cached_size_within(home / "Library/Containers/com.docker.docker", cache, folder_size::kDefaultMaxAge)
          .allocated_bytes;

  const process::Outcome df = process::run(docker_cli(layout).native(), {"system", "df", "--format", "{{json .}}"});
  if (!df.started) {
    section.note = kDockerNotInstalledNote;
    return section;
  }
  // A command that starts but does not succeed is taken as an engine that is not running.
  if (!df.succeeded()) {
    section.note = kDockerNotRunningNote;
    return section;
  }
  section.daemon_running = true;
  section.note = kDockerAnsweredNote;
  // The engine may print warnings between its rows; only the rows read.
  const std::string output = text::display_text(df.out);
  for (const std::string_view line : text::lines(output))
    if (const auto row = tool_reclaim::read_df_row(line)) section.stores.push_back(tool_reclaim::store_of(*row));
  return section;
}

}  // namespace velloran_core::inventory
