#pragma once
// Running a child below the default scheduling priority (macOS: the utility quality-of-service
// class; Linux stand-in: a nice value).

namespace velloran::platform {

// Lowers the calling process's priority. Called in a freshly forked child before it runs the
// agent, so it must stay async-signal-safe: one system call, no allocation, failure ignored.
void lowerPriorityOfThisProcess() noexcept;

}  // namespace velloran::platform
