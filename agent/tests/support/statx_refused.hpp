#pragma once
// For tests of what the agent does where the system refuses statx (old kernels, and containers
// whose filters answer ENOSYS or EPERM for it): the platform layer's own switch, turned back on
// when the test ends however it ends.

#include "entry_facts.hpp"

namespace velloran_test {

class StatxRefused {
 public:
  // Every statx call of this process fails with `err` until this goes (0: none does).
  explicit StatxRefused(int err) { velloran_core::platform::pretend_statx_fails(err); }
  ~StatxRefused() { velloran_core::platform::pretend_statx_fails(0); }
  StatxRefused(const StatxRefused&) = delete;
  StatxRefused& operator=(const StatxRefused&) = delete;
};

}  // namespace velloran_test
