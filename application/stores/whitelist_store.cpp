#include "whitelist_store.hpp"

#include "app_files.hpp"
#include "conf_file.hpp"

namespace velloran::WhitelistStore {

std::vector<std::string> load() { return conf_file::read(AppFiles::whitelistFile()).value_or(std::vector<std::string>{}); }

void add(const std::string& path) { conf_file::add(AppFiles::whitelistFile(), kHeader, path); }

void remove(const std::string& path) { conf_file::remove(AppFiles::whitelistFile(), kHeader, path); }

}  // namespace velloran::WhitelistStore
