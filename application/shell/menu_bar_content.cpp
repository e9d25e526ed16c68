/*
 * Fills a menu with a status line, a last-scan line and actions to scan, open the main window,
 * open settings and quit, and keeps their texts in step with the app state. The entries are made
 * once in build; refresh only rewrites their texts, visibility and enabled state, on phase or
 * category changes and each time the menu is about to show. statusLine and lastScanLine take all
 * their inputs as arguments.
 */
#include "menu_bar_content.hpp"

#include <QDateTime>
#include <QMenu>

#include "activation_policy.hpp"
#include "app_state.hpp"
#include "clock.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "format.hpp"

namespace velloran {

// The menu is this object's parent, so it goes when the menu goes; build runs before refresh,
// which writes to the actions build creates.
MenuBarContent::MenuBarContent(AppState& state, platform::Defaults& defaults, platform::ActivationPolicy& policy,
                               Actions actions, QMenu* menu)
    : QObject(menu), state_(state), defaults_(defaults), policy_(policy), actions_(std::move(actions)), menu_(menu) {
  build();
  connect(&state_, &AppState::phaseChanged, this, &MenuBarContent::refresh);
  connect(&state_, &AppState::categoriesChanged, this, &MenuBarContent::refresh);
  // The last-scan line is relative to the moment the menu is shown.
  connect(menu_, &QMenu::aboutToShow, this, &MenuBarContent::refresh);
  refresh();
}

// Scanning and Idle win over any totals; after a scan, categories of 300 and 700 bytes give the
// formatted 1000 as reclaimable, and a zero total says there is nothing to clean.
QString MenuBarContent::statusLine(const Phase& phase, const std::vector<CategoryResult>& categories) {
  if (phase.is<Phase::Scanning>()) return QStringLiteral("Scanning…");
  if (phase.is<Phase::Idle>()) return QStringLiteral("Not scanned yet");
  // Everything the scan found, selected or not.
  uint64_t total = 0;
  for (const CategoryResult& category : categories) total += category.totalBytes;
  if (total > 0) return Format::fileSize(total) + QStringLiteral(" reclaimable");
  return QStringLiteral("Nothing to clean");
}

std::optional<QString> MenuBarContent::lastScanLine(std::optional<double> lastScanDate, double now) {
  // No line for a missing, zero, negative or NaN date; the negated comparison is what also rejects
  // NaN.
  if (!lastScanDate || !(*lastScanDate > 0)) return std::nullopt;
  const auto toDate = [](double seconds) {
    // Seconds since 1970 become milliseconds: 1.5 gives 1500.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0));
  };
  return QStringLiteral("Last scan ") + Format::relativeNamed(toDate(*lastScanDate), toDate(now));
}

void MenuBarContent::build() {
  // The two information lines are disabled so they read as text, not commands; refresh fills them.
  status_ = menu_->addAction(QString());
  status_->setEnabled(false);
  lastScan_ = menu_->addAction(QString());
  lastScan_->setEnabled(false);
  menu_->addSeparator();
  scanNow_ = menu_->addAction(QStringLiteral("Scan Now"));
  connect(scanNow_, &QAction::triggered, &state_, &AppState::rescan);
  connect(menu_->addAction(QStringLiteral("Open Velloran")), &QAction::triggered, this, &MenuBarContent::openVelloran);
  menu_->addSeparator();
  connect(menu_->addAction(QStringLiteral("Settings…")), &QAction::triggered, this, [this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  connect(menu_->addAction(QStringLiteral("Quit Velloran")), &QAction::triggered, this, [this] {
    if (actions_.quit) actions_.quit();
  });
}

// The entries stay; only their texts, presence and state follow the scan (the entry whose
// action is running is never deleted under it).
void MenuBarContent::refresh() {
  if (!menu_) return;
  status_->setText(statusLine(state_.phase(), state_.categories()));
  const auto lastScan = lastScanLine(defaults_.floatingPoint(QString::fromLatin1(DefaultKeys::lastScanDate)),
                                     state_.clock().secondsSince1970());
  lastScan_->setText(lastScan.value_or(QString()));
  lastScan_->setVisible(lastScan.has_value());
  // Scan Now is disabled during a scan, as the window's toolbar action is.
  scanNow_->setEnabled(!state_.phase().is<Phase::Scanning>());
}

void MenuBarContent::openVelloran() {
  // The Dock icon and the application menu come back first.
  if (policy_.policy() != platform::ActivationPolicy::Policy::regular) {
    policy_.setPolicy(platform::ActivationPolicy::Policy::regular);
  }
  // Each callback in Actions may be empty and is checked before it is called.
  if (actions_.openMainWindow) actions_.openMainWindow();
}

}  // namespace velloran
