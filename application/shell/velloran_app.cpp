/*
 * Wires the application shell together: the constructor builds the state objects, the updater and
 * the menu-bar extra's menu, and installs itself as an application-wide event filter. It also
 * keeps the tray icon in step with the menuBarEnabled default. The main and settings windows are
 * made on request, held through QPointer so that a deleted window is made afresh, and marked
 * titled. The event filter watches titled windows only: activation switches the activation policy
 * to regular, and a hide queues titledWindowClosed, which quits when no menu-bar extra is present
 * and otherwise drops to the accessory policy.
 */
#include "velloran_app.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include "activation_policy.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "main_window.hpp"
#include "menu_bar_content.hpp"
#include "settings_view.hpp"
#include "status_item.hpp"
#include "symbols.hpp"

namespace velloran {

namespace {

// The dynamic property that marks a titled window; the event filter and anyTitledWindowVisible
// read it, so a window never marked is ignored by the Dock and quit rules.
constexpr const char* kTitledProperty = "velloranTitledWindow";

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

VelloranApp::VelloranApp(Services services, QObject* parent)
    : QObject(parent),
      defaults_(services.state.defaults),
      policy_(services.policy),
      trayAvailable_(services.trayAvailable),
      updater_(services.state.defaults, Updater::buildFeedUrl()),
      quit_(services.quit ? std::move(services.quit) : [] { QCoreApplication::quit(); }) {
  // Qt restores no windows, but the key is the application's one registered default.
  defaults_.registerDefaults({{key(DefaultKeys::persistenceIgnoreState), true}});
  updater_.start();  // does nothing without a feed
  // The state objects are made in the body, before the menu content and any window that read them.
  states_ = std::make_unique<StateObjects>(services.state);
  // The extra's menu exists with or without a tray to show it in.
  trayMenu_ = std::make_unique<QMenu>();
  // The content belongs to the menu it fills.
  new MenuBarContent(states_->app(), defaults_, policy_,
                     {[this] { showMainWindow(); },
                      [this] {
                        // The settings window may be asked for while the application runs as an
                        // accessory, so the policy becomes regular first.
                        policy_.setPolicy(platform::ActivationPolicy::Policy::regular);
                        showSettings();
                      },
                      [this] { quit_(); }},
                     trayMenu_.get());

  // With no application object there is no event filter, and quit-on-last-window is left as it is.
  if (qApp) {
    // Quitting with the last window is left to titledWindowClosed, which knows whether the
    // menu-bar extra keeps the application reachable.
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
  }
  // Only the menuBarEnabled key refreshes the tray; changes to other defaults are ignored.
  connect(&defaults_, &platform::Defaults::valueChanged, this, [this](const QString& changed) {
    if (changed == key(DefaultKeys::menuBarEnabled)) refreshTray();
  });
  // The first refresh creates the tray icon when the extra is wanted at launch.
  refreshTray();
}

VelloranApp::~VelloranApp() {
  if (qApp) qApp->removeEventFilter(this);
  // The windows have no Qt parent, so any still alive are deleted here; data() is null for a
  // window already gone, such as a closed settings window, and deleting null does nothing.
  delete mainWindow_.data();
  delete settings_.data();
}

// An empty optional from boolean() counts as on.
bool VelloranApp::menuBarEnabled() const { return defaults_.boolean(key(DefaultKeys::menuBarEnabled)).value_or(true); }

bool VelloranApp::menuBarPresent() const { return menuBarEnabled() && trayAvailable_; }

void VelloranApp::markTitled(QWidget* window) { window->setProperty(kTitledProperty, true); }

MainWindow* VelloranApp::showMainWindow() {
  policy_.setPolicy(platform::ActivationPolicy::Policy::regular);
  // The QPointer turns null once the window is deleted, so the next call builds a new window
  // together with its menu bar.
  if (!mainWindow_) {
    mainWindow_ = new MainWindow(*states_, defaults_, [this] { showSettings(); });
    markTitled(mainWindow_);
    buildMenuBar(mainWindow_);
  }
  mainWindow_->show();
  mainWindow_->raise();
  mainWindow_->activateWindow();
  return mainWindow_;
}

void VelloranApp::buildMenuBar(MainWindow* window) {
  QMenu* menu = window->menuBar()->addMenu(QStringLiteral("Velloran"));
  QAction* about = menu->addAction(QStringLiteral("About Velloran"));
  about->setMenuRole(QAction::AboutRole);
  connect(about, &QAction::triggered, window, [window] {
    QMessageBox::about(window, QStringLiteral("About Velloran"),
                       QStringLiteral("Velloran finds the space your Mac can give back."));
  });
  QAction* check = menu->addAction(QStringLiteral("Check for Updates…"));
  check->setObjectName(QStringLiteral("checkForUpdates"));
  check->setMenuRole(QAction::ApplicationSpecificRole);
  connect(check, &QAction::triggered, this, [this] { updater_.checkForUpdates(); });
  // The updater's answer is read each time the menu opens, not followed. A build without a
  // feed keeps the item, disabled, and says why.
  check->setEnabled(updater_.canCheckForUpdates());
  menu->setToolTipsVisible(true);
  if (!updater_.hasFeed()) {
    check->setToolTip(QString::fromLatin1(Updater::kNoFeed));
    check->setStatusTip(QString::fromLatin1(Updater::kNoFeed));
  }
  // Re-reading canCheckForUpdates on each aboutToShow keeps the item in step without any signal
  // from the updater.
  connect(menu, &QMenu::aboutToShow, check, [this, check] { check->setEnabled(updater_.canCheckForUpdates()); });
  menu->addSeparator();
  QAction* settings = menu->addAction(QStringLiteral("Settings…"));
  settings->setMenuRole(QAction::PreferencesRole);
  settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  connect(settings, &QAction::triggered, this, [this] { showSettings(); });
  menu->addSeparator();
  QAction* quit = menu->addAction(QStringLiteral("Quit Velloran"));
  quit->setMenuRole(QAction::QuitRole);
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, [this] { quit_(); });
}

QWidget* VelloranApp::showSettings() {
  if (!settings_) {
    SettingsView::Abilities abilities;
    // The settings view learns only whether the desktop can show a tray, not whether the extra is
    // on.
    abilities.menuBarExtra = trayAvailable_;
    auto* window = new SettingsView(states_->app(), states_->inventory(), defaults_, updater_, abilities);
    window->setObjectName(QStringLiteral("SettingsWindow"));
    // Closing deletes the window and nulls settings_, so the next showSettings builds a fresh one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Settings"));
    markTitled(window);
    settings_ = window;
  }
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
  return settings_;
}

void VelloranApp::refreshTray() {
  const bool wanted = menuBarPresent();
  // The icon is created once, the first time it is wanted; afterwards it is only shown or hidden,
  // and the menu stays owned by trayMenu_.
  if (wanted && !tray_) {
    tray_ = new QSystemTrayIcon(ui::Symbols::icon(QStringLiteral("internaldrive")), this);
    tray_->setToolTip(QStringLiteral("Velloran"));
    tray_->setContextMenu(trayMenu_.get());
    // A left click opens the menu too, as the menu-bar extra's click does.
    if (platform::statusItemClickOpensMenu()) {
      connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a left click; the visibility check stops a second click from popping the menu
        // up again while it is open.
        if (reason == QSystemTrayIcon::Trigger && !trayMenu_->isVisible()) trayMenu_->popup(QCursor::pos());
      });
    }
  }
  if (tray_) tray_->setVisible(wanted);
}

bool VelloranApp::anyTitledWindowVisible() const {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->property(kTitledProperty).toBool() && w->isVisible()) return true;
  }
  return false;
}

void VelloranApp::titledWindowBecameKey() {
  if (policy_.policy() != platform::ActivationPolicy::Policy::regular) {
    policy_.setPolicy(platform::ActivationPolicy::Policy::regular);
  }
}

void VelloranApp::titledWindowClosed() {
  // Closing settings while the main window still shows, for example, changes nothing.
  if (anyTitledWindowVisible()) return;
  if (shouldQuitAfterLastWindowClosed()) {
    quit_();
    return;
  }
  // The menu-bar extra stays: the application leaves the Dock.
  policy_.setPolicy(platform::ActivationPolicy::Policy::accessory);
}

bool VelloranApp::eventFilter(QObject* watched, QEvent* event) {
  // Only widgets can be titled windows; after isWidgetType the static_cast needs no qobject_cast.
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!widget->isWindow() || !widget->property(kTitledProperty).toBool()) return false;
  if (event->type() == QEvent::WindowActivate) {
    titledWindowBecameKey();
  } else if (event->type() == QEvent::Hide) {
    // Every close hides the window first. Judged on the next turn, once the window no longer
    // counts as visible.
    QTimer::singleShot(0, this, [self = QPointer<VelloranApp>(this)] {
      // The QPointer lets the queued call do nothing when the application object was destroyed
      // before the next turn.
      if (self) self->titledWindowClosed();
    });
  }
  // Events are only observed, never consumed, so the windows still receive every activation and
  // hide.
  return false;
}

}  // namespace velloran
