#pragma once
// A folder's entries, read from an open handle through the platform's folder stream: the one
// listing loop of the agent. Walks that list folders by the thousand lend it a buffer they keep;
// the tree walk, which keeps a stream open per level, uses the stream itself.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "folder_stream.hpp"
#include "posix/fd.hpp"

namespace velloran_core::tree_walk {

// One read of a folder's listing: an entry, an error the system reports in place of an entry,
// or the end.
enum class ListingStep { entry, error, end };

// Reads a listing to its end through `next`, which reads one step. An entry the system reports
// as an error is passed over and the listing goes on; when the read right after it fails too,
// the listing cannot get past that place and ends there.
template <class Next>
void read_listing(Next&& next) {
  bool failed = false;
  while (true) {
    switch (next()) {
      case ListingStep::end:
        return;
      case ListingStep::entry:
        failed = false;
        break;
      case ListingStep::error:
        if (failed) return;
        failed = true;
        break;
    }
  }
}

// The bytes one listing reads at a time.
inline constexpr size_t kListingBytes = 32 * 1024;

class FolderListing {
 public:
  // Lists the open folder `folder`, which it takes over.
  explicit FolderListing(posix::Fd folder);
  // The same through the caller's `buffer` of at least kListingBytes, for walks that list many
  // folders one after another and keep their buffers.
  FolderListing(posix::Fd folder, char* buffer);
  // Opens `folder` (a link there followed) to list it, without marking it as used now (see
  // platform).
  explicit FolderListing(const std::filesystem::path& folder);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // False when the folder could not be opened or listed; error() tells why.
  bool is_open() const { return open_; }
  // The folder's handle, for reading its entries' metadata; -1 when it is not open.
  int fd() const { return open_ ? stream_.fd() : -1; }

  // Reads the next step, "." and ".." left out. For an entry, `name` and `type` (the listing's
  // DT_ kind) are set; `name` stays valid until the next call.
  ListingStep next(const char*& name, unsigned char& type);
  ListingStep next(const char*& name) {
    unsigned char type;
    return next(name, type);
  }

  // The error number of a failed opening or of the last error step; 0 otherwise.
  int error() const { return error_; }

 private:
  void start(posix::Fd folder, char* buffer);

  platform::FolderStream stream_;
  std::unique_ptr<char[]> own_buffer_;
  bool open_ = false;
  int error_ = 0;
};

}  // namespace velloran_core::tree_walk
