#pragma once
// The general pasteboard, for the plain text that the user copies out of the application
// (the diagnostic report). Injected so that tests can look at what was copied.

#include <string>

namespace velloran::platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // Clears the pasteboard, then puts `text` on it as plain text.
  virtual void setPlainText(const std::string& text) = 0;
};

// The system's pasteboard through the GUI application's clipboard. Without a GUI application
// object (a command-line test) it holds nothing and copies nothing.
class SystemPasteboard final : public Pasteboard {
 public:
  void setPlainText(const std::string& text) override;
};

}  // namespace velloran::platform
