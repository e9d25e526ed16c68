/*
 * Turns a plan and a finished uninstall into what the sheet shows, without widgets.
 * footprintGroups buckets a plan's entries by kind and orders the buckets by total size.
 * uninstallOutcomeText picks the headline and warning lines from which applications went, which
 * stayed and which paths failed. Names pass through ui::wholeName before Format::list joins them.
 */
#include "uninstall_sheet_rules.hpp"

#include <algorithm>
#include <iterator>

#include "app_state_types.hpp"
#include "confirmation.hpp"
#include "format.hpp"
#include "labels.hpp"
#include "state_rules.hpp"

namespace velloran {

using ui::qs;

namespace {

// "wasn't" for one application, "weren't" for several.
QString notUninstalled(const std::vector<std::string>& names) {
  std::vector<QString> texts;
  for (const std::string& name : names) texts.push_back(ui::wholeName(qs(name)));
  // Only exactly one name takes the singular verb.
  return Format::list(texts) +
         (names.size() == 1 ? QStringLiteral(" wasn't uninstalled") : QStringLiteral(" weren't uninstalled"));
}

// How many of the paths that stayed the result screen names one by one.
constexpr size_t kNamedFailures = 3;

}  // namespace

std::vector<FootprintGroup> footprintGroups(const UninstallPlan& plan) {
  std::vector<FootprintGroup> groups;
  for (const FootprintEntry& entry : plan.entries) {
    // The search keeps groups in first-appearance order: kinds A, B, A give group A (entries one
    // and three), then B.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const FootprintGroup& g) { return g.kind == entry.kind; });
    if (it == groups.end()) {
      // The new group starts empty at zero; the entry is added just below.
      groups.push_back(FootprintGroup{entry.kind, {}, 0});
      it = std::prev(groups.end());
    }
    it->entries.push_back(entry);
    it->totalBytes += entry.sizeBytes;
  }
  // Largest first, stably: totals A = 10, B = 30, C = 10 order as B, A, C.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const FootprintGroup& a, const FootprintGroup& b) { return a.totalBytes > b.totalBytes; });
  return groups;
}

UninstallOutcomeText uninstallOutcomeText(const UninstallStepFinished& finished) {
  UninstallOutcomeText text;
  std::vector<QString> uninstalled;
  for (const std::string& name : finished.uninstalledNames) uninstalled.push_back(ui::wholeName(qs(name)));
  if (finished.keptNames.empty()) {
    text.allUninstalled = true;
    // When nothing was kept, the headline is built from the summary rather than from the list of
    // names.
    text.headline = ui::wholeName(qs(finished.summary)) + QStringLiteral(" uninstalled");
  } else if (uninstalled.empty()) {
    text.headline = notUninstalled(finished.keptNames);
  } else {
    text.headline = Format::list(uninstalled) + QStringLiteral(" uninstalled");
    text.keptLine = notUninstalled(finished.keptNames);
  }
  if (!finished.keptNames.empty()) {
    text.keptDataLine = finished.keptNames.size() == 1
                            ? QStringLiteral("The app and its data stayed where they were.")
                            : QStringLiteral("The apps and their data stayed where they were.");
  }
  // `failed` counts items and may be larger than the failures listed below.
  if (finished.failed >= 1)
    text.failedLine = Format::itemCount(finished.failed) + QStringLiteral(" couldn't be removed");
  // At most kNamedFailures are named: five failures give three names, then "and 2 more".
  for (size_t i = 0; i < finished.failures.size() && i < kNamedFailures; ++i) {
    const UninstallFailure& failure = finished.failures[i];
    const QString name = ui::wholeName(qs(state_rules::lastPathComponent(failure.path)));
    // The agent's reason follows a dash when one was given; otherwise the name stands alone.
    text.failures << (failure.reason ? name + QStringLiteral(" — ") + qs(*failure.reason) : name);
  }
  if (finished.failures.size() > kNamedFailures) {
    text.failures << QStringLiteral("and %1 more").arg(finished.failures.size() - kNamedFailures);
  }
  return text;
}

}  // namespace velloran
