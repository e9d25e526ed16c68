#pragma once
// The application state's tests without any window: a state on fake platform services and a
// temporary home, the fake agent's scripts, and the record of every phase and category list the
// state went through. Each test class of the state covers one behaviour on this fixture.

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_lines.hpp"
#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "fake_agent_scenario.hpp"
#include "state_services.hpp"

namespace velloran {

// The tests' view of the state's private operations.
struct AppStateProbe {
  static void setCategories(AppState& s, std::vector<CategoryResult> c) { s.setCategories(std::move(c)); }
  static void setHistory(AppState& s, std::vector<HistorySession> h) { s.setHistory(std::move(h)); }
  static void setDisk(AppState& s, std::optional<DiskInfo> d) { s.setDisk(std::move(d)); }
  static void runScheduledScanIfDue(AppState& s) { AppState::Flows::runScheduledScanIfDue(s); }
  static bool recheckRunning(const AppState& s) { return s.recheckTask_ != nullptr; }
};

}  // namespace velloran

using namespace velloran;
using velloran_test::FakeAgentScenario;
using namespace velloran_test::agent_lines;
using Paths = std::set<std::string>;

#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

// Internal to each test file, so that the program's other tests may keep helpers of the same names.
namespace {

inline QString phaseText(const Phase& phase) {
  if (const auto* s = phase.get<Phase::Scanning>()) return QString("scanning %1/%2").arg(s->done).arg(s->total);
  return phase.is<Phase::Idle>() ? "idle" : "ready";
}

// The categories as "key:items:total" joined by "|".
inline QString describe(const std::vector<CategoryResult>& categories) {
  QStringList parts;
  for (const CategoryResult& c : categories) {
    parts << QString("%1:%2:%3").arg(QString::fromStdString(c.category)).arg(c.items.size()).arg(c.totalBytes);
  }
  return parts.join('|');
}

inline QStringList pathsOf(const std::vector<Item>& items) {
  QStringList out;
  for (const Item& item : items) out << QString::fromStdString(item.path);
  return out;
}

inline const Item& itemAt(const AppState& state, const std::string& key, const std::string& path) {
  for (const Item& item : state.category(key)->items) {
    if (item.path == path) return item;
  }
  qFatal("no item %s in %s", path.c_str(), key.c_str());
}

}  // namespace

// The state and its fake surroundings, made afresh for every test function.
class AppStateFixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<velloran_test::StateServices> rig_;
  std::unique_ptr<FakeAgentScenario> scenario_;
  std::unique_ptr<AppState> state_;
  QStringList phases_;      // every phase the state went through
  QStringList categories_;  // the categories after every change

  void makeState(std::chrono::milliseconds scheduleInterval = std::chrono::hours(1));

  static std::vector<std::string> lines(const std::vector<std::string>& events) {
    return FakeAgentScenario::lines(events);
  }
  void statusScript(const std::vector<std::string>& steps) { scenario_->script("status", steps); }
  void scanScript(const std::vector<std::string>& steps) { scenario_->script("scan", steps); }
  void release(const QString& name) { scenario_->release(name); }
  QList<QJsonObject> runsOf(const QString& command) const { return scenario_->runsOf(command); }

  // A finished scan whose status step reported `fullDiskAccess`.
  void scanWithAccess(bool fullDiskAccess, const std::optional<DiskInfo>& disk = std::nullopt);

  // No test functions here: Qt Test runs these for every class derived from the fixture.
 private slots:
  void initTestCase();
  void init();
  void cleanup();
};
