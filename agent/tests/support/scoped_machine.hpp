#pragma once
// In-process tests that reach the safety layer run inside a fake machine: HOME is a temp folder, PATH
// holds only the fake tools (so neither the real pgrep nor any other real tool can be reached,
// even when a test takes a fake away), and VELLORAN_IGNORE_RUNNING_APPS is unset. Everything is
// restored when the test ends.

#include "support/agent_harness.hpp"
#include "support/scoped_env.hpp"

namespace velloran_test {

class ScopedMachine {
 public:
  ScopedMachine() {
    env_.set("HOME", system_.home().string())
        .set("VELLORAN_SYSTEM_ROOT", system_.system_root().string())
        .set("PATH", system_.tools().string())
        .set("VELLORAN_IGNORE_RUNNING_APPS", std::nullopt);
  }

  FakeSystem& system() { return system_; }
  const fs::path& home() const { return system_.home(); }

 private:
  FakeSystem system_;
  ScopedEnv env_;
};

}  // namespace velloran_test
