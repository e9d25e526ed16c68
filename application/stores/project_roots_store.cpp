/*
 * Ties the shared one-path-a-line reading and rewriting rules to roots.conf and its header line.
 */
#include "project_roots_store.hpp"

#include "app_files.hpp"
#include "conf_file.hpp"

namespace velloran::ProjectRootsStore {

std::vector<std::string> load() {
  // An unreadable or undecodable file reads as empty here, while add and remove still refuse to
  // rewrite it.
  return conf_file::read(AppFiles::projectRootsFile()).value_or(std::vector<std::string>{});
}

conf_file::Change add(const std::string& path) { return conf_file::add(AppFiles::projectRootsFile(), kHeader, path); }

conf_file::Change remove(const std::string& path) {
  return conf_file::remove(AppFiles::projectRootsFile(), kHeader, path);
}

}  // namespace velloran::ProjectRootsStore
