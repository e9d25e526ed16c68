#pragma once
// The rules of the uninstall sheet, free of widgets: how the review groups what an application
// leaves on the disk, and the words of the result screen.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "records.hpp"

namespace velloran {

struct UninstallStepFinished;

// One block of a plan's footprint: the entries of one kind, in the agent's order.
struct FootprintGroup {
  std::string kind;
  std::vector<FootprintEntry> entries;
  uint64_t totalBytes = 0;
};

// The plan's entries grouped by kind (exact text), largest group first; equal totals keep the
// order in which their kind first appears.
std::vector<FootprintGroup> footprintGroups(const UninstallPlan& plan);

// The result screen's words. The headline says an application was uninstalled only when its
// bundle went to the Trash: all went ("Foo uninstalled", "2 apps uninstalled"), none went
// ("Foo wasn't uninstalled"), or some went and `keptLine` names the others. An application
// that stayed kept its data too (nothing else of its plan is moved), and `keptDataLine` says so.
// Every name in these words is whole, with the break opportunities a long one wraps at.
struct UninstallOutcomeText {
  bool allUninstalled = false;
  QString headline;
  QString keptLine;      // empty unless some applications went and some stayed
  QString keptDataLine;  // empty unless an application stayed
  QString failedLine;    // "1 item couldn't be removed"; empty when none failed
  QStringList failures;  // the first few paths that stayed, by name, with the agent's reason
};
UninstallOutcomeText uninstallOutcomeText(const UninstallStepFinished& finished);

}  // namespace velloran
