#include "files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.hpp"

namespace velloran_core::files {

std::optional<std::string> read_regular_file(const std::filesystem::path& file, std::error_code& error,
                                             size_t max_bytes) {
  error.clear();
  // Reading a file the user keeps (a project's manifest, an application's property list) must
  // not mark it as used now.
  const int fd = platform::open_keeping_access_time(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> content;
  if (::fstat(fd, &st) != 0) {
    error = std::error_code(errno, std::generic_category());
  } else if (S_ISDIR(st.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(st.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    error = std::make_error_code(std::errc::file_too_large);
  } else {
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > max_bytes) {
          error = std::make_error_code(std::errc::file_too_large);
          break;
        }
      } else if (n == 0) {
        content = std::move(data);
        break;
      } else if (errno != EINTR) {
        error = std::error_code(errno, std::generic_category());
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

FolderListing::FolderListing(const std::filesystem::path& folder) {
  // Listed without marking the folder as used now (see platform).
  const int fd = platform::open_keeping_access_time(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  dir_ = ::fdopendir(fd);
  if (dir_ == nullptr) ::close(fd);
}

FolderListing::~FolderListing() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

ListingStep FolderListing::next(std::string& name) {
  if (dir_ == nullptr) return ListingStep::end;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(static_cast<DIR*>(dir_));
    if (e == nullptr) return errno == 0 ? ListingStep::end : ListingStep::error;
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    name.assign(n);
    return ListingStep::entry;
  }
}

}  // namespace velloran_core::files
