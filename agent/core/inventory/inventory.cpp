/*
 * Turns each VersionStatus into the lowercase word written out for it.
 */
#include "inventory/inventory.hpp"

namespace velloran_core::inventory {

std::string_view version_status_word(VersionStatus s) {
  switch (s) {
    case VersionStatus::InUse:
      return "in_use";
    case VersionStatus::Unreferenced:
      return "unreferenced";
    case VersionStatus::RecentlyUsed:
      return "recently_used";
    case VersionStatus::Missing:
      return "missing";
    case VersionStatus::Shared:
      return "shared";
    case VersionStatus::Unknown:
      return "unknown";
  }
  // Reached only by a value outside the six enumerators, which also reads as "unknown".
  return "unknown";
}

}  // namespace velloran_core::inventory
