/*
 * Pure functions over the installed applications that the uninstaller's list and bar draw from:
 * filtering by search text, picking the unused applications, collecting the ticked ones, and
 * composing the words of rows, header and bar. Each takes const inputs and returns a fresh vector
 * or string, so callers can rerun them on every change with no shared state. The text helpers
 * build on totalSize, so an application with no known size adds nothing to any figure shown.
 */
#include "uninstall_list_rules.hpp"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

#include "format.hpp"
#include "labels.hpp"

namespace velloran::uninstall_list {

using ui::qs;

std::vector<InstalledApp> filtered(const std::vector<InstalledApp>& apps, const QString& search) {
  // The empty search returns a copy of the whole list and skips converting each name.
  if (search.isEmpty()) return apps;
  std::vector<InstalledApp> out;
  for (const InstalledApp& app : apps) {
    // An application matching on both fields is still added once.
    if (qs(app.name).contains(search, Qt::CaseInsensitive) || qs(app.bundleId).contains(search, Qt::CaseInsensitive))
      out.push_back(app);
  }
  return out;
}

std::vector<InstalledApp> staleApps(const std::vector<InstalledApp>& apps, double now,
                                    const std::function<bool(const std::string&)>& isRunning) {
  const double cutoff = now - kStaleSeconds;
  std::vector<InstalledApp> out;
  for (const InstalledApp& app : apps) {
    // An application with no usage record is never stale, having no date to compare.
    if (!app.lastUsedEpoch) continue;
    // The date first: the running applications are asked about old ones only.
    if (!(static_cast<double>(*app.lastUsedEpoch) < cutoff)) continue;
    if (isRunning(app.bundleId)) continue;
    out.push_back(app);
  }
  // All kept applications have a date, so value_or(0) only satisfies the type. The sort is stable:
  // dates 300, 100, 300 come out as 100, 300, 300, with the two 300s in their list order.
  std::stable_sort(out.begin(), out.end(), [](const InstalledApp& a, const InstalledApp& b) {
    return a.lastUsedEpoch.value_or(0) < b.lastUsedEpoch.value_or(0);
  });
  return out;
}

std::vector<InstalledApp> selectedApps(const std::vector<InstalledApp>& apps, const std::set<std::string>& selection) {
  std::vector<InstalledApp> out;
  for (const InstalledApp& app : apps)
    if (selection.count(app.path)) out.push_back(app);
  return out;
}

uint64_t totalSize(const std::vector<InstalledApp>& apps) {
  uint64_t total = 0;
  // Unknown sizes count as 0; sizes 10 MB, unknown and 5 MB total 15 MB.
  for (const InstalledApp& app : apps) total += app.sizeBytes.value_or(0);
  return total;
}

bool sharesBundleId(const std::vector<InstalledApp>& apps, const InstalledApp& app) {
  const QString id = qs(app.bundleId);
  int count = 0;
  // `app` is itself in `apps`, so it counts once on its own; only a count of two or more means
  // another entry shares the identifier.
  for (const InstalledApp& other : apps)
    if (QString::compare(qs(other.bundleId), id, Qt::CaseInsensitive) == 0) ++count;
  return count > 1;
}

QString staleHeaderText(const std::vector<InstalledApp>& stale) {
  const uint64_t total = totalSize(stale);
  QString text = QStringLiteral("Not opened in 3+ months · ") + Format::itemCount(static_cast<int64_t>(stale.size()));
  if (total > 0) text += QStringLiteral(" · ") + Format::fileSize(total);
  return text;
}

QString selectionText(const std::vector<InstalledApp>& selected) {
  // Only exactly one takes the singular literal; any other count is inserted, so zero reads "0
  // apps".
  const QString count = selected.size() == 1 ? QStringLiteral("1 app") : QStringLiteral("%1 apps").arg(selected.size());
  const uint64_t total = totalSize(selected);
  if (total == 0) return count + QStringLiteral(" selected");
  return count + QStringLiteral(" selected · ") + Format::fileSize(total);
}

QString uninstallTitle(std::size_t count) {
  if (count == 1) return QStringLiteral("Uninstall 1 App…");
  return QStringLiteral("Uninstall %1 Apps…").arg(count);
}

QString subtitle(const InstalledApp& app, bool shares) {
  if (!shares) return qs(app.bundleId);
  return QFileInfo(qs(app.path)).fileName() + QStringLiteral(" · ") + qs(app.bundleId);
}

QString lastUsedText(const InstalledApp& app, double now) {
  // `now` is in seconds and QDateTime wants milliseconds, hence the × 1000. When no phrase comes
  // back the fixed text is used; otherwise the phrase is lowered to follow "Opened".
  const auto phrase = Format::lastUsed(Format::dateFromEpoch(app.lastUsedEpoch),
                                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0)));
  if (!phrase) return QStringLiteral("No usage record");
  return QStringLiteral("Opened ") + phrase->toLower();
}

}  // namespace velloran::uninstall_list
