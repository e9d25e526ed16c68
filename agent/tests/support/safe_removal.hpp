#pragma once
// What the safe-deletion tests ask of a removal: validate and remove, or the answer of a run (a
// dry run's beside the real one's), all inside the test's own temp folders.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "safety/safe_delete.hpp"
#include "safety/validated_path.hpp"
#include "support/agent_harness.hpp"

namespace velloran_test {

inline bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Validates and removes; the validation must pass.
inline velloran_core::Result<velloran_core::safety::DeleteOutcome, velloran_core::safety::DeleteFailure> remove(
    const fs::path& path, velloran_core::safety::DeleteMethod method,
    velloran_core::safety::DryRun dry_run = velloran_core::safety::DryRun::no) {
  const auto validated = velloran_core::safety::ValidatedPath::create(path);
  if (!validated) {
    ADD_FAILURE() << "validation refused " << path << ": " << validated.error().message();
    return velloran_core::safety::DeleteFailure(validated.error());
  }
  return velloran_core::safety::SafeDelete{dry_run}.execute(*validated, method);
}

// One answer of safe deletion, for comparing a dry run with the real one.
struct Answer {
  bool ok = false;
  std::string message;  // the error's, or empty
  uint64_t bytes = 0;   // the outcome's, or what a failed permanent removal freed
  bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.ok ? "ok " : "failed ") << a.bytes << " " << a.message;
}

inline Answer answer(const fs::path& path, velloran_core::safety::DeleteMethod method,
                     velloran_core::safety::ForUninstall mode, velloran_core::safety::DryRun dry_run) {
  const auto validated = velloran_core::safety::ValidatedPath::validate(path, mode);
  if (!validated) return Answer{false, validated.error().message(), 0};
  const auto r = velloran_core::safety::SafeDelete{dry_run}.execute(*validated, method);
  if (!r) return Answer{false, r.error().message(), r.error().partial.bytes};
  return Answer{true, "", r->bytes};
}

}  // namespace velloran_test
