#pragma once
// The rules of the uninstaller's list, free of widgets: which applications a search finds and
// which ones are offered first as unused, and the words of its rows, headers and bar.

#include <QString>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "records.hpp"

namespace velloran::uninstall_list {

// Applications not opened for this long (90 days) are offered for removal first.
inline constexpr double kStaleSeconds = 7'776'000.0;

// The applications whose name or bundle identifier contains `search`, ignoring case, in list
// order; all of them for an empty search (a search of spaces is a real search).
std::vector<InstalledApp> filtered(const std::vector<InstalledApp>& apps, const QString& search);

// The applications last used strictly before `now` − 90 days that are not running, oldest
// first (equal dates in list order). Only those old enough are asked about.
std::vector<InstalledApp> staleApps(const std::vector<InstalledApp>& apps, double now,
                                    const std::function<bool(const std::string&)>& isRunning);

// The applications whose path is ticked, in list order.
std::vector<InstalledApp> selectedApps(const std::vector<InstalledApp>& apps, const std::set<std::string>& selection);

// The sum of the known sizes.
uint64_t totalSize(const std::vector<InstalledApp>& apps);

// Whether another installed application has the same bundle identifier, ignoring case.
bool sharesBundleId(const std::vector<InstalledApp>& apps, const InstalledApp& app);

// "Not opened in 3+ months · 2 items · 1.5 GB" (no size part when the total is 0).
QString staleHeaderText(const std::vector<InstalledApp>& stale);
// "1 app selected · 10 MB", "3 apps selected".
QString selectionText(const std::vector<InstalledApp>& selected);
// "Uninstall 1 App…", "Uninstall 3 Apps…".
QString uninstallTitle(std::size_t count);
// The second line of a row: the bundle identifier, after the bundle's file name when another
// copy shares the identifier.
QString subtitle(const InstalledApp& app, bool sharesBundleId);
// "Opened today", "Opened 3 months ago", "No usage record".
QString lastUsedText(const InstalledApp& app, double now);

}  // namespace velloran::uninstall_list
