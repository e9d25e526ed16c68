#pragma once
// A state for the sheets' tests: fake platform services, a temporary home and settings file,
// the fake agent, and setters for the state's private properties.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "defaults.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "state_objects.hpp"
#include "state_probes.hpp"
#include "state_services.hpp"

namespace velloran {

struct AppStateProbe {
  static void setCategories(AppState& s, std::vector<CategoryResult> c) { s.setCategories(std::move(c)); }
  static void setSelection(AppState& s, std::set<std::string> p) { s.setSelection(std::move(p)); }
  static void setDisk(AppState& s, std::optional<DiskInfo> d) { s.setDisk(std::move(d)); }
  static void setPhase(AppState& s, Phase p) { s.setPhase(p); }
  static void setScanError(AppState& s, std::optional<std::string> e) { s.setScanError(std::move(e)); }
  static void setFullDiskAccess(AppState& s, bool g) { s.setFullDiskAccess(g); }
  static void setScanSkippedProtected(AppState& s, bool k) { s.setScanSkippedProtected(k); }
  static void setInstalledApps(AppState& s, std::vector<InstalledApp> apps) { s.setInstalledApps(std::move(apps)); }
  static void setHistory(AppState& s, std::vector<HistorySession> h) { s.setHistory(std::move(h)); }
};

}  // namespace velloran

namespace velloran_test {

#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

struct ViewsWorld : StateServices {
  std::unique_ptr<FakeAgentScenario> agent;
  std::unique_ptr<velloran::StateObjects> objects;
  velloran::AppState* state = nullptr;  // objects->app()

  explicit ViewsWorld(const char* fakeAgent) {
    qunsetenv("VELLORAN_MOCK");
    agent = std::make_unique<FakeAgentScenario>(fakeAgent);
    objects = std::make_unique<velloran::StateObjects>(services());
    state = &objects->app();
  }
  ~ViewsWorld() {
    state = nullptr;
    objects.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  velloran::SpaceMapState& spaceMap() { return objects->spaceMap(); }
  velloran::ExplorerState& explorer() { return objects->explorer(); }
  velloran::InventoryState& inventory() { return objects->inventory(); }
};

// The widget of this object name inside `root` that is on screen (old content waiting for
// deletion is hidden).
template <class W = QWidget>
W* shown(QWidget* root, const QString& name) {
  for (W* w : root->findChildren<W*>(name)) {
    if (w->isVisibleTo(root)) return w;
  }
  return nullptr;
}

// Saves a picture of the window for a person to look at.
inline void keepShot(QWidget* window, const QString& name) {
  QDir().mkpath(QStringLiteral(VELLORAN_VIEW_SHOTS_DIR));
  window->grab().save(QStringLiteral(VELLORAN_VIEW_SHOTS_DIR "/") + name + QStringLiteral(".png"), "PNG");
}

}  // namespace velloran_test

namespace velloran_test {

// The message box's button with this text, or null.
inline QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

}  // namespace velloran_test
