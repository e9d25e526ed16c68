#pragma once
// The volume's space map: the agent's "space-map" measurement of the volume in buckets, which
// the space-map page and its disk breakdown draw. Its own state object, beside the application
// state: the page asks for a measurement when it has none, and the development page's removals
// and the settings window's project folders empty the buckets so that the next visit measures
// again.

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "announced.hpp"
#include "records.hpp"
#include "unkept_flows.hpp"

namespace velloran {

// What the last measurement found, and whether one runs.
struct SpaceMap {
  std::vector<SpaceBucket> buckets;  // in the order they arrived
  uint64_t totalBytes = 0;           // the volume's figures at the measurement's start
  uint64_t freeBytes = 0;
  uint64_t usedBytes = 0;
  uint64_t unaccountedBytes = 0;            // used bytes no bucket accounts for
  std::vector<std::string> offVolumeRoots;  // project folders that lie on another volume
  bool loading = false;
  std::optional<std::string> error;  // the last error of the run
  bool complete = false;             // the run reported its end
};

class SpaceMapState final : public QObject {
  Q_OBJECT

 public:
  explicit SpaceMapState(QObject* parent = nullptr);
  ~SpaceMapState() override;

  const SpaceMap& map() const { return map_.get(); }

  // Measures the volume anew; ignored while a measurement runs. The byte figures and the
  // off-volume roots keep their old values until the new run reports its own.
  void reloadSpaceMap();

  // Forgets the buckets, so that the page measures again when it is next shown: something
  // changed on the disk (a developer-tool removal) or in what is measured (the project folders).
  void forgetBuckets();

 signals:
  // Any part of map() changed; announced once per event of the measurement.
  void changed();

 private:
  friend struct SpaceMapStateProbe;  // the tests' view of the private operations

  void announce();

  Announced<SpaceMap> map_;
  UnkeptFlows flows_{this};
};

}  // namespace velloran
