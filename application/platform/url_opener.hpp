#pragma once
// Opens an address with the system's handler: a web page in the default browser, the privacy
// settings at the Full Disk Access page. Where the system has no handler for an address (the
// privacy settings outside macOS), opening reports false and nothing else happens; callers
// report no failure either way.

#include <string>

namespace velloran::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Whether the system has a handler for `url` at all; a button whose address it has none
  // for is shown disabled, with the reason, rather than doing nothing when clicked.
  virtual bool canOpen(const std::string& url) const = 0;
  // Asks the system to open `url`; whether it was handed over.
  virtual bool open(const std::string& url) = 0;
};

// The system's opener, for the life of the process.
UrlOpener& systemUrlOpener();

}  // namespace velloran::platform
