#pragma once
// Screenshot mode: started with VELLORAN_SHOT naming a PNG file, the application puts its
// main window into the state the environment asks for (appearance, page, review sheet, the
// imitation of a finished clean), waits, writes a picture of one window to that file and
// quits with status 0; a picture that could not be written (a missing folder, a folder the
// user may not write, a path that names a folder, no window on screen) ends with status 1
// after a line that names the path and says why. Progress goes to standard error as lines starting with "[shot] ".
// Without VELLORAN_SHOT every entry point returns at once.

#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "route.hpp"

class QWidget;

namespace velloran {

class AppState;
struct CategoryResult;

namespace ScreenshotHarness {

// ---- The rules, free of windows and of the environment

// VELLORAN_SHOT_SIZE as a width and a height: lower-cased, split at every "x" with empty
// pieces dropped, the pieces that read as finite decimal numbers kept; exactly two must
// remain ("1280X800" applies; "1280x800x2" and "1280" do not).
std::optional<QSizeF> parseSize(const QString& raw);

// VELLORAN_SHOT_DELAY in seconds: 2.5 when absent or not a finite decimal number; a negative
// wait is no wait.
inline constexpr double kDefaultDelaySeconds = 2.5;
double delaySeconds(const std::optional<QString>& raw);

// The window to capture among the visible ones, by their sizes in window-list order: the first;
// with the settings rule, the narrowest of those at least 200 wide and 200 high (the earlier of
// two equally narrow ones), or the first when none is that large. None when nothing is visible.
std::optional<size_t> chooseWindow(const std::vector<QSizeF>& sizes, bool settingsRule);

// What the finished-clean imitation shows as freed: the sizes of the selected items of every
// category.
uint64_t selectedBytes(const std::vector<CategoryResult>& categories, const std::set<std::string>& selection);

// A number as the log lines print it: whole values with ".0" ("1280.0"), others in their
// shortest exact form.
QString numberText(double value);
// A window in the visible-windows line: "title@(width, height)".
QString windowEntryText(const QString& title, const QSizeF& size);
// Entries in double quotes, separated by a comma and a blank, inside square brackets.
QString quotedListText(const QStringList& entries);
// A frame: "(x, y, width, height)".
QString frameText(const QRectF& frame);

// ---- The mode itself

// Writes "[shot] " and the message as one line to standard error.
void log(const QString& message);

// Starts keeping the order in which the application's windows first appear, which the
// capture uses as the window list. Does nothing without VELLORAN_SHOT; call before the first
// window is shown.
void watchWindows();
// Makes the pages change at once rather than in motion (the storage bar, the space map's
// rings, the uninstall review's footprints), so that the picture shows where every change
// ends however short the wait. Does nothing without VELLORAN_SHOT.
void holdMotion();
// The application's visible windows, in window-list order.
std::vector<QWidget*> visibleWindows();
// The sheet attached to a window (a window-modal dialog on screen over it), if any.
QWidget* attachedSheet(QWidget* window);

// Applies VELLORAN_SHOT_APPEARANCE and VELLORAN_SHOT_SCREEN. `setRoute` sets the main
// window's page, `beginReview` opens the review of the selection, `browse` lists a folder in
// the explorer.
void applyStateOverrides(AppState& state, const std::function<void(Route)>& setRoute,
                         const std::function<void()>& beginReview,
                         const std::function<void(const std::string&)>& browse);

// Resizes, waits, writes the picture and quits: with status 0 once it is written, else with
// status 1 after saying why it could not be. Returns at once; the rest runs from the event
// loop.
void captureIfRequested();

}  // namespace ScreenshotHarness

}  // namespace velloran
