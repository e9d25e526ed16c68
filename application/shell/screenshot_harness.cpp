/*
 * Runs screenshot mode from the event loop. captureIfRequested reads the environment, resizes the
 * first visible window and arms a timer; when it fires, capture picks a window, swaps in any sheet
 * over it, writes a PNG and ends the run through finish. Before any window appears, watchWindows
 * installs a WindowOrder filter that stamps each window with the order in which it was first
 * shown, and visibleWindows sorts by that stamp, so every window list here follows one order.
 * applyStateOverrides and holdMotion prepare the pages, and the text helpers build the "[shot] "
 * lines that report each step on standard error.
 */
#include "screenshot_harness.hpp"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "app_state.hpp"
#include "appearance.hpp"
#include "keep_awake.hpp"
#include "space_map_view.hpp"
#include "storage_bar.hpp"
#include "support_folder.hpp"
#include "uninstall_sheet.hpp"

namespace velloran::ScreenshotHarness {

namespace {

// The dynamic property that carries a window's first-shown number; a window without it was shown
// before the filter was installed.
constexpr const char* kOrderProperty = "velloranWindowOrder";
// Each of the two steps of the finished-clean imitation waits this long, so the progress shows 800
// ms after the review opens and the outcome 1.6 s after it.
constexpr int kCleanedStepMs = 800;
// Sample figures for the imitated outcome: the Trash holds the freed bytes plus this extra, the
// outcome reports these trashed bytes and failures, and the Trash lists this many empty path
// strings.
constexpr uint64_t kSampleTrashExtraBytes = 2'400'000'000;
constexpr uint64_t kSampleTrashedBytes = 1'250'000'000;
constexpr int64_t kSampleFailures = 2;
constexpr size_t kSampleTrashPaths = 41;
// With the settings rule, chooseWindow ignores any window whose width or height, as its geometry
// reports it, is below this.
constexpr double kSmallestSettingsSide = 200;

// Tells an unset variable from one set to an empty text, which qEnvironmentVariable alone would
// not.
std::optional<QString> env(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name);
}

bool shotMode() { return qEnvironmentVariableIsSet("VELLORAN_SHOT"); }

// A whole text as a finite decimal number (an optional sign, digits, a point, an exponent).
std::optional<double> decimal(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
  // std::from_chars takes no leading plus, so one is stripped here; a second plus, or a text that
  // was only a plus, is refused. For example "+2.5" gives 2.5 and "++2" gives none.
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  if (view.empty() || view.front() == '+') return std::nullopt;
  double value = 0;
  // The parse must consume every byte and give a finite value: "2.5s" stops early and is refused,
  // and so are "inf" and "nan", which from_chars reads but isfinite rejects.
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A title as it stands inside the double quotes of the visible-windows line.
QString escaped(const QString& text) {
  QString out;
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '"':
        out += QStringLiteral("\\\"");
        break;
      case '\\':
        out += QStringLiteral("\\\\");
        break;
      case '\n':
        out += QStringLiteral("\\n");
        break;
      case '\r':
        out += QStringLiteral("\\r");
        break;
      case '\t':
        out += QStringLiteral("\\t");
        break;
      case 0:
        out += QStringLiteral("\\0");
        break;
      default:
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) {
          out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Stamps each window with the order of its first appearance.
class WindowOrder : public QObject {
 public:
  using QObject::QObject;

 protected:
  // The filter sees every object of the application, but only a Show of a top-level widget counts,
  // and only the first one, since a stamped window keeps its number when it is hidden and shown
  // again. Returning false lets every event go on to its receiver.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && !widget->property(kOrderProperty).isValid()) {
        widget->setProperty(kOrderProperty, next_++);
      }
    }
    return false;
  }

 private:
  qlonglong next_ = 0;
};

// The finished-clean imitation: the review sheet goes from its review through its progress to
// an outcome with a sample Trash to empty. Nothing is deleted and no agent runs.
void imitateFinishedClean(AppState& state) {
  // Both timers belong to the state, so they are dropped if the state goes away before they fire.
  // The first step starts the working phase at zero of the selection's count; the second sets the
  // sample Trash and then the finished phase.
  QTimer::singleShot(kCleanedStepMs, Qt::PreciseTimer, &state, [&state] {
    state.setCleanPhase(CleanPhase::working(0, static_cast<int64_t>(state.selection().size())));
    QTimer::singleShot(kCleanedStepMs, Qt::PreciseTimer, &state, [&state] {
      const uint64_t selected = selectedBytes(state.categories(), state.selection());
      state.setTrash(TrashInfo{true, selected + kSampleTrashExtraBytes, std::vector<std::string>(kSampleTrashPaths)});
      state.setCleanPhase(CleanPhase::finished(selectedBytes(state.categories(), state.selection()),
                                               kSampleTrashedBytes, kSampleFailures,
                                               "Some files are in use by another app. Quit it and try again."));
    });
  });
}

// Ends the run once the picture is written (status 0) or could not be (status 1, after a
// line that names the path and says why), so that a caller never takes a missing picture
// for a made one.
void finish(const QString& output, const std::optional<QString>& failure) {
  // Only a failure is logged here, since capture logs a success itself; stderr is flushed so the
  // reason is out before the process ends.
  if (failure) log(QStringLiteral("could not write ") + output + QStringLiteral(": ") + *failure);
  std::fflush(stderr);
  // The event loop ends and main returns the status; the windows and the state close down as
  // on any quit.
  QCoreApplication::exit(failure ? 1 : 0);
}

// Writes a picture of the window to `output`, replacing what is there; why not, when it
// could not.
std::optional<QString> writePicture(QWidget* window, const QString& output) {
  // A folder is never replaced by a picture, whoever may write in it; said plainly, not as
  // the file it is not.
  if (QFileInfo(output).isDir()) return qt_error_string(EISDIR);
  // The window's own content at the screen's resolution, without anything around it.
  const QPixmap image = window->grab();
  // A null pixmap is reported as a failure instead of being written out as an empty file.
  if (image.isNull()) return QStringLiteral("the window gave no picture");
  // The PNG is encoded in memory first, so a failed encoding never touches the file at output.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.isEmpty()) return QStringLiteral("the picture could not be made a PNG");
  // QSaveFile writes to a temporary file and replaces output only on commit, so a write that fails
  // midway leaves the old file in place; cancelWriting discards the partial data.
  QSaveFile file(output);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(png) != png.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return why;
  }
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}

// Runs once, from the delay timer. Each visible window is logged as title@(w, h), and the sizes,
// kept in the same order, feed chooseWindow, so the chosen index names the same entry in windows.
void capture(const QString& output) {
  log(QStringLiteral("delay elapsed, capturing"));
  const std::vector<QWidget*> windows = visibleWindows();
  QStringList entries;
  std::vector<QSizeF> sizes;
  for (QWidget* window : windows) {
    entries << windowEntryText(window->windowTitle(), window->geometry().size());
    sizes.push_back(window->geometry().size());
  }
  log(QStringLiteral("visible windows: ") + quotedListText(entries));

  // The settings rule applies only when VELLORAN_SHOT_SETTINGS is exactly "1".
  const std::optional<size_t> chosen =
      chooseWindow(sizes, qEnvironmentVariable("VELLORAN_SHOT_SETTINGS") == QLatin1String("1"));
  if (!chosen) return finish(output, QStringLiteral("no window is on screen"));
  QWidget* window = windows[*chosen];
  // A sheet open over the chosen window is captured in the window's place.
  if (QWidget* sheet = attachedSheet(window)) window = sheet;

  QStringList screens;
  // The chosen frame and every screen's geometry are logged, so the log shows where the captured
  // window lies relative to each screen.
  for (const QScreen* screen : QGuiApplication::screens()) screens << frameText(screen->geometry());
  log(QStringLiteral("window frame ") + frameText(window->geometry()) + QStringLiteral(", screens [") +
      screens.join(QStringLiteral(", ")) + QStringLiteral("]"));

  const std::optional<QString> failure = writePicture(window, output);
  if (!failure) log(QStringLiteral("wrote ") + output);
  finish(output, failure);
}

}  // namespace

// For example "1280X800" lowers to "1280x800" and gives 1280 by 800. "1280xx800" gives the same,
// since the empty piece is skipped, and a piece that reads as no number is dropped, so
// "1280xabcx800" applies too.
std::optional<QSizeF> parseSize(const QString& raw) {
  std::vector<double> numbers;
  for (const QString& piece : raw.toLower().split(QLatin1Char('x'), Qt::SkipEmptyParts)) {
    if (const std::optional<double> number = decimal(piece)) numbers.push_back(*number);
  }
  if (numbers.size() != 2) return std::nullopt;
  return QSizeF(numbers[0], numbers[1]);
}

// For example "0.5" gives 0.5, "-3" gives 0 and "soon" gives 2.5.
double delaySeconds(const std::optional<QString>& raw) {
  if (!raw) return kDefaultDelaySeconds;
  const std::optional<double> seconds = decimal(*raw);
  if (!seconds) return kDefaultDelaySeconds;
  return std::max(0.0, *seconds);
}

// Under the rule, the strict less-than keeps the earlier of two equal widths. Sizes 800x600,
// 400x300 and 150x500 pick index 1, because the third is under 200 wide. With no window large
// enough, or without the rule, index 0 is taken.
std::optional<size_t> chooseWindow(const std::vector<QSizeF>& sizes, bool settingsRule) {
  if (settingsRule) {
    std::optional<size_t> narrowest;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (sizes[i].width() < kSmallestSettingsSide || sizes[i].height() < kSmallestSettingsSide) continue;
      if (!narrowest || sizes[i].width() < sizes[*narrowest].width()) narrowest = i;
    }
    if (narrowest) return narrowest;
  }
  if (sizes.empty()) return std::nullopt;
  return 0;
}

// A selected path counts each time it occurs among the items, and paths match only as exact
// strings.
uint64_t selectedBytes(const std::vector<CategoryResult>& categories, const std::set<std::string>& selection) {
  uint64_t total = 0;
  for (const CategoryResult& category : categories) {
    for (const Item& item : category.items) {
      if (selection.count(item.path) != 0) total += item.sizeBytes;
    }
  }
  return total;
}

QString numberText(double value) {
  // Whole values below 1e16 take "%.1f", so 1280 gives "1280.0". Beyond that bound a double cannot
  // hold every whole number, so those values and all fractions take to_chars' shortest round-trip
  // form; 0.25 gives "0.25".
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
    return QString::asprintf("%.1f", value);
  }
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return QString::fromLatin1(text, static_cast<qsizetype>(result.ptr - text));
}

QString windowEntryText(const QString& title, const QSizeF& size) {
  return title + QStringLiteral("@(") + numberText(size.width()) + QStringLiteral(", ") + numberText(size.height()) +
         QStringLiteral(")");
}

QString quotedListText(const QStringList& entries) {
  QStringList quoted;
  for (const QString& entry : entries) quoted << QStringLiteral("\"") + escaped(entry) + QStringLiteral("\"");
  return QStringLiteral("[") + quoted.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QString frameText(const QRectF& frame) {
  return QStringLiteral("(") + numberText(frame.x()) + QStringLiteral(", ") + numberText(frame.y()) +
         QStringLiteral(", ") + numberText(frame.width()) + QStringLiteral(", ") + numberText(frame.height()) +
         QStringLiteral(")");
}

// Each message is a single write followed by a flush, so lines come out whole and in order even
// when the process ends right after.
void log(const QString& message) {
  const QByteArray line = (QStringLiteral("[shot] ") + message + QLatin1Char('\n')).toUtf8();
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}

// The static QPointer makes repeated calls install a single filter. The filter is a child of the
// application and goes with it, which also clears the pointer.
void watchWindows() {
  if (!shotMode() || !qApp) return;
  static QPointer<WindowOrder> watcher;
  if (watcher) return;
  watcher = new WindowOrder(qApp);
  qApp->installEventFilter(watcher);
}

// Each animated view is switched off through its static flag, which affects every instance.
void holdMotion() {
  if (!shotMode()) return;
  views::StorageBar::setAnimationsEnabled(false);
  SpaceMapView::setAnimationsEnabled(false);
  UninstallSheet::setAnimationsEnabled(false);
}

// Popups, tooltips and the desktop widget are left out, so an open menu or hint is never chosen as
// the window to capture.
std::vector<QWidget*> visibleWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->isWindow()) continue;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
    windows.push_back(widget);
  }
  // Windows that appeared before the order was kept come first, as the toolkit lists them.
  const auto order = [](const QWidget* w) {
    const QVariant stamp = w->property(kOrderProperty);
    return stamp.isValid() ? stamp.toLongLong() : -1;
  };
  // stable_sort keeps the toolkit's order among unstamped windows, which all sort as -1.
  std::stable_sort(windows.begin(), windows.end(),
                   [&](const QWidget* a, const QWidget* b) { return order(a) < order(b); });
  return windows;
}

// A window-modal dialog counts when its parent lies inside window; the first such dialog in
// visibleWindows order is returned.
QWidget* attachedSheet(QWidget* window) {
  for (QWidget* candidate : visibleWindows()) {
    auto* dialog = qobject_cast<QDialog*>(candidate);
    if (dialog && dialog != window && dialog->windowModality() == Qt::WindowModal && dialog->parentWidget() &&
        dialog->parentWidget()->window() == window) {
      return dialog;
    }
  }
  return nullptr;
}

void applyStateOverrides(AppState& state, const std::function<void(Route)>& setRoute,
                         const std::function<void()>& beginReview,
                         const std::function<void(const std::string&)>& browse) {
  if (!shotMode()) return;

  // The user's appearance is already applied; the run's own wins.
  const QString appearance = qEnvironmentVariable("VELLORAN_SHOT_APPEARANCE");
  // Only "dark" and "light" change the appearance; any other value keeps the user's.
  if (appearance == QLatin1String("dark")) Appearances::apply(Appearance::dark);
  if (appearance == QLatin1String("light")) Appearances::apply(Appearance::light);

  const std::optional<QString> screen = env("VELLORAN_SHOT_SCREEN");
  // Without VELLORAN_SHOT_SCREEN the page stays as launched, and a value that matches no branch
  // below changes nothing.
  if (!screen) return;
  const QString exploreTag = QStringLiteral("explore:");
  const QString categoryTag = QStringLiteral("category:");
  if (*screen == QLatin1String("review")) {
    beginReview();
  } else if (*screen == QLatin1String("cleaned")) {
    // The review must be open first, because the imitation then drives the phases of that review's
    // sheet.
    beginReview();
    imitateFinishedClean(state);
  } else if (*screen == QLatin1String("map")) {
    setRoute(Route::map());
  } else if (*screen == QLatin1String("explore")) {
    setRoute(Route::explore());
  } else if (screen->startsWith(exploreTag)) {
    setRoute(Route::explore());
    // The text after "explore:" is a path below the home folder, so "explore:Projects/app" browses
    // home + "/Projects/app".
    browse(platform::homeFolder() + "/" + screen->mid(exploreTag.size()).toStdString());
  } else if (*screen == QLatin1String("development")) {
    setRoute(Route::development());
  } else if (*screen == QLatin1String("history")) {
    setRoute(Route::history());
  } else if (*screen == QLatin1String("uninstall")) {
    setRoute(Route::uninstall());
  } else if (screen->startsWith(categoryTag)) {
    // The rest of the text is taken as the category key as it stands; "category:" alone gives an
    // empty key.
    setRoute(Route::category(screen->mid(categoryTag.size()).toStdString()));
  }
}

void captureIfRequested() {
  const std::optional<QString> output = env("VELLORAN_SHOT");
  if (!output) return;
  log(QStringLiteral("harness armed, delay starting"));
  // Asks the platform to keep the display awake and to wake it for the length of the run.
  platform::keepDisplayAwake(QStringLiteral("screenshot harness"));
  platform::wakeDisplay();

  if (const std::optional<QString> raw = env("VELLORAN_SHOT_SIZE")) {
    const std::optional<QSizeF> size = parseSize(*raw);
    const std::vector<QWidget*> windows = visibleWindows();
    // A size that does not parse, or having no visible window, leaves the size as it is.
    if (size && !windows.empty()) {
      // Resizing keeps the window's left and top edges where they are.
      QWidget* first = windows.front();
      const auto pixels = [](double v) {
        // Each side is rounded and clamped to 0..QWIDGETSIZE_MAX before the int cast, so 1280.6
        // becomes 1281 and a negative or huge side cannot overflow.
        return static_cast<int>(std::clamp(std::round(v), 0.0, double(QWIDGETSIZE_MAX)));
      };
      first->resize(pixels(size->width()), pixels(size->height()));
      // repaint() paints at the new size now instead of on a later turn of the loop.
      first->repaint();
      log(QStringLiteral("resized to ") + numberText(size->width()) + QStringLiteral("x") + numberText(size->height()));
    }
  }

  const double seconds = delaySeconds(env("VELLORAN_SHOT_DELAY"));
  // Seconds become milliseconds, capped at INT_MAX for QTimer; the default 2.5 waits 2500 ms.
  const int milliseconds = static_cast<int>(std::min(seconds * 1000.0, double(INT_MAX)));
  // The path is copied into the lambda, since output ends with this call.
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, qApp, [path = *output] { capture(path); });
}

}  // namespace velloran::ScreenshotHarness
