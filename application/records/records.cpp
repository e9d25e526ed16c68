#include "records.hpp"

#include <array>
#include <utility>

namespace velloran {
namespace {

constexpr std::array<std::pair<VersionStatus, std::string_view>, 6> kVersionStatusWords = {{
    {VersionStatus::inUse, "in_use"},
    {VersionStatus::unreferenced, "unreferenced"},
    {VersionStatus::recentlyUsed, "recently_used"},
    {VersionStatus::missing, "missing"},
    {VersionStatus::shared, "shared"},
    {VersionStatus::unknown, "unknown"},
}};

// Feeds values in order into one hash (the boost combine step, widened to 64 bits).
class Hasher {
 public:
  std::size_t result() const { return seed_; }

  Hasher& add(const std::string& v) { return combine(std::hash<std::string>{}(v)); }
  Hasher& add(uint64_t v) { return combine(std::hash<uint64_t>{}(v)); }
  Hasher& add(int64_t v) { return combine(std::hash<int64_t>{}(v)); }
  Hasher& add(bool v) { return combine(std::hash<bool>{}(v)); }
  Hasher& add(VersionStatus v) { return combine(std::hash<std::string_view>{}(rawValue(v))); }

  template <class T>
  Hasher& add(const T& record) {
    return combine(hashValue(record));
  }

  template <class T>
  Hasher& add(const std::optional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
    return *this;
  }

  template <class T>
  Hasher& add(const std::vector<T>& v) {
    add(static_cast<uint64_t>(v.size()));
    for (const T& element : v) add(element);
    return *this;
  }

 private:
  Hasher& combine(std::size_t h) {
    seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2);
    return *this;
  }

  std::size_t seed_ = 0;
};

}  // namespace

std::string_view rawValue(VersionStatus status) {
  for (const auto& [s, word] : kVersionStatusWords) {
    if (s == status) return word;
  }
  return "unknown";
}

std::optional<VersionStatus> versionStatusFromRaw(std::string_view text) {
  for (const auto& [s, word] : kVersionStatusWords) {
    if (word == text) return s;
  }
  return std::nullopt;
}

std::size_t hashValue(const ItemOwner& v) { return Hasher().add(v.name).add(v.bundleId).add(v.kind).result(); }

std::size_t hashValue(const Evidence& v) {
  return Hasher().add(v.safeBecause).add(v.afterEffect).add(v.regenerates).result();
}

std::size_t hashValue(const Item& v) {
  return Hasher()
      .add(v.path)
      .add(v.name)
      .add(v.sizeBytes)
      .add(v.category)
      .add(v.risk)
      .add(v.description)
      .add(v.owner)
      .add(v.evidence)
      .add(v.lastUsedEpoch)
      .add(v.needsElevation)
      .add(v.preselected)
      .add(v.toolchain)
      .add(v.heldBy)
      .result();
}

std::size_t hashValue(const BrowseEntry& v) {
  return Hasher()
      .add(v.path)
      .add(v.kind)
      .add(v.sizeBytes)
      .add(v.apparentBytes)
      .add(v.cleanable)
      .add(v.handledBy)
      .add(v.protectedReason)
      .add(v.partial)
      .result();
}

std::size_t hashValue(const BrowseFile& v) { return Hasher().add(v.path).add(v.sizeBytes).result(); }

std::size_t hashValue(const ToolchainVersion& v) {
  return Hasher()
      .add(v.version)
      .add(v.path)
      .add(v.sizeBytes)
      .add(v.declaredBy)
      .add(v.status)
      .add(v.lastUsedEpoch)
      .result();
}

std::size_t hashValue(const ToolchainGroup& v) {
  return Hasher().add(v.name).add(v.root).add(v.versions).add(v.missing).add(v.totalBytes).result();
}

std::size_t hashValue(const AvdDevice& v) {
  return Hasher()
      .add(v.name)
      .add(v.path)
      .add(v.sizeBytes)
      .add(v.apiLevel)
      .add(v.abi)
      .add(v.modifiedEpoch)
      .add(v.snapshotBytes)
      .add(v.dataBytes)
      .add(v.running)
      .result();
}

std::size_t hashValue(const SimDevice& v) {
  return Hasher().add(v.udid).add(v.name).add(v.runtime).add(v.available).add(v.sizeBytes).result();
}

std::size_t hashValue(const SimRuntime& v) {
  return Hasher().add(v.identifier).add(v.name).add(v.sizeBytes).add(v.deviceCount).add(v.deletable).result();
}

std::size_t hashValue(const SimulatorSection& v) {
  return Hasher()
      .add(v.devices)
      .add(v.runtimes)
      .add(v.totalBytes)
      .add(v.unavailableBytes)
      .add(v.unavailableReason)
      .result();
}

std::size_t hashValue(const DockerStore& v) {
  return Hasher().add(v.kind).add(v.sizeBytes).add(v.reclaimableBytes).add(v.count).add(v.active).result();
}

std::size_t hashValue(const DockerSection& v) {
  return Hasher().add(v.onDiskBytes).add(v.daemonRunning).add(v.usage).add(v.note).add(v.stores).result();
}

std::size_t hashValue(const HomebrewSection& v) { return Hasher().add(v.cleanupBytes).add(v.cleanupItems).result(); }

std::size_t hashValue(const SpaceBucket& v) {
  return Hasher().add(v.key).add(v.name).add(v.detail).add(v.roots).add(v.sizeBytes).add(v.unreadable).result();
}

std::size_t hashValue(const InstalledApp& v) {
  return Hasher().add(v.name).add(v.bundleId).add(v.path).add(v.lastUsedEpoch).add(v.sizeBytes).result();
}

std::size_t hashValue(const FootprintEntry& v) { return Hasher().add(v.path).add(v.sizeBytes).add(v.kind).result(); }

}  // namespace velloran
