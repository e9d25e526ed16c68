/*
 * Ties the shared one-path-a-line reading and rewriting rules to whitelist.conf and its header
 * line.
 */
#include "whitelist_store.hpp"

#include "app_files.hpp"
#include "conf_file.hpp"

namespace velloran::WhitelistStore {

std::vector<std::string> load() {
  // value_or shows an unreadable file as no entries, while add and remove still refuse to
  // overwrite it.
  return conf_file::read(AppFiles::whitelistFile()).value_or(std::vector<std::string>{});
}

conf_file::Change add(const std::string& path) { return conf_file::add(AppFiles::whitelistFile(), kHeader, path); }

conf_file::Change remove(const std::string& path) {
  return conf_file::remove(AppFiles::whitelistFile(), kHeader, path);
}

}  // namespace velloran::WhitelistStore
