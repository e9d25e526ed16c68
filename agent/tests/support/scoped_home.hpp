#pragma once
// In-process tests never see the real home: HOME points at a temp folder while they run.

#include <cstdlib>
#include <optional>
#include <string>

#include "support/agent_harness.hpp"

namespace velloran_test {

class ScopedHome {
 public:
  ScopedHome() {
    if (const char* old = std::getenv("HOME")) previous_ = old;
    setenv("HOME", dir_.path().c_str(), 1);
  }
  ~ScopedHome() {
    if (previous_) {
      setenv("HOME", previous_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace velloran_test
