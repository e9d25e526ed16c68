#pragma once
// In-process tests of the safety layer run inside a fake machine: HOME is a temp folder, PATH
// holds only the fake tools (so neither the real pgrep nor any other real tool can be reached,
// even when a test takes a fake away), and VELLORAN_IGNORE_RUNNING_APPS is unset. Everything is
// restored when the test ends.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/agent_harness.hpp"

namespace velloran_test {

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is absent.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class ScopedMachine {
 public:
  ScopedMachine()
      : home_("HOME", system_.home().string()),
        root_("VELLORAN_SYSTEM_ROOT", system_.system_root().string()),
        path_("PATH", system_.tools().string()),
        ignore_("VELLORAN_IGNORE_RUNNING_APPS", std::nullopt) {}

  FakeSystem& system() { return system_; }
  const fs::path& home() const { return system_.home(); }

 private:
  FakeSystem system_;
  ScopedEnv home_, root_, path_, ignore_;
};

}  // namespace velloran_test
