/*
 * Implements FolderListing over platform::FolderStream. Each constructor ends in start, which
 * supplies a buffer (the caller's, or one the listing owns) and hands the handle over to the
 * stream. next then reads names from the stream, skips "." and "..", and records the stream's
 * error number so that error() tells why a listing stopped.
 */
#include "tree_walk/folder_listing.hpp"

#include <fcntl.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace velloran_core::tree_walk {

FolderListing::FolderListing(posix::Fd folder) { start(std::move(folder), nullptr); }

FolderListing::FolderListing(posix::Fd folder, char* buffer) { start(std::move(folder), buffer); }

FolderListing::FolderListing(const std::filesystem::path& folder) {
  posix::Fd fd(platform::open_keeping_access_time(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // When the folder cannot be opened, errno is kept and open_ stays false, so next returns end at
  // once.
  if (!fd.valid()) {
    error_ = errno;
    return;
  }
  start(std::move(fd), nullptr);
}

void FolderListing::start(posix::Fd folder, char* buffer) {
  if (!folder.valid()) {
    // An invalid handle is reported as a bad descriptor, because nothing was opened that could set
    // errno.
    error_ = EBADF;
    return;
  }
  if (buffer == nullptr) {
    // The owned buffer lives in the object because the stream keeps reading into it until the
    // listing is destroyed.
    own_buffer_ = std::make_unique_for_overwrite<char[]>(kListingBytes);
    buffer = own_buffer_.get();
  }
  // The stream takes the handle over, and closes it itself when it cannot list the folder.
  open_ = stream_.open(folder.release(), buffer, kListingBytes);
  // The errno here comes from the stream's failed open, which has already closed the handle.
  if (!open_) error_ = errno;
}

FolderListing::~FolderListing() {
  // The stream is closed only when it opened; a failed open has already closed the handle.
  if (open_) stream_.close();
}

ListingStep FolderListing::next(const char*& name, unsigned char& type) {
  if (!open_) return ListingStep::end;
  while (true) {
    if (!stream_.next(name, type)) {
      error_ = stream_.error();
      // An error number of 0 marks a normal end; anything else becomes an error step.
      return error_ == 0 ? ListingStep::end : ListingStep::error;
    }
    // name[2] is read only when name[1] is '.', so the check never reads past the terminator.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // Clearing the error here makes error() report 0 after an entry that follows an error.
    error_ = 0;
    return ListingStep::entry;
  }
}

}  // namespace velloran_core::tree_walk
