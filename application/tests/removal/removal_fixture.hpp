#pragma once
// The fixture of the state's removal tests: a state on fake platform services with a temporary
// home, the fake agent and the sounds it plays, what the review sheet and the uninstall sheet
// showed in turn, and the results most tests clean from.

#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_lines.hpp"
#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "state_services.hpp"

namespace velloran {

// The tests' view of the state's private operations.
struct AppStateProbe {
  static void setCategories(AppState& s, std::vector<CategoryResult> c) { s.setCategories(std::move(c)); }
  static void setSelection(AppState& s, std::set<std::string> p) { s.setSelection(std::move(p)); }
  static void setDisk(AppState& s, std::optional<DiskInfo> d) { s.setDisk(std::move(d)); }
  // Reads the Trash's contents into trash(), as a clean does at its end.
  static void readTrash(AppState& s) {
    s.flows_.start([&s](FlowTask& task) { AppState::Flows::refreshTrashThen(s, task, [](FlowTask&) {}); });
  }
};

}  // namespace velloran

using namespace velloran;
using namespace velloran_test::agent_lines;
using velloran_test::FakeAgentScenario;
using Paths = std::set<std::string>;
namespace fs = std::filesystem;

#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace removal_test {

inline constexpr const char* kMoveToTrash = "move to trash.aif";
inline constexpr const char* kEmptyTrash = "empty trash.aif";

inline Item item(const std::string& path, uint64_t size, bool regenerates) {
  Item i;
  i.path = path;
  i.name = path.substr(path.rfind('/') + 1);
  i.sizeBytes = size;
  i.evidence.regenerates = regenerates;
  return i;
}

inline CategoryResult category(const std::string& key, const std::string& displayName, std::vector<Item> items) {
  CategoryResult c;
  c.category = key;
  c.displayName = displayName;
  for (const Item& i : items) c.totalBytes += i.sizeBytes;
  c.items = std::move(items);
  return c;
}

// The results most tests clean from: caches regenerate (deleted directly), large files do not
// (moved to the Trash).
inline std::vector<CategoryResult> sampleResults() {
  return {category("user_cache", "User Caches", {item("/c/a", 300, true), item("/c/b", 100, true)}),
          category("large_file", "Large Files",
                   {item("/f/x", 500, false), item("/f/y", 200, false), item("/f/z", 50, false)})};
}

inline QString cleanText(const std::optional<CleanPhase>& phase) {
  if (!phase) return "none";
  if (phase->is<CleanPhase::Reviewing>()) return "reviewing";
  if (const auto* w = phase->get<CleanPhase::Working>()) return QString("working %1/%2").arg(w->done).arg(w->total);
  const auto* f = phase->get<CleanPhase::Finished>();
  return QString("finished freed %1 trashed %2 failed %3 reason %4")
      .arg(f->freed)
      .arg(f->trashedBytes)
      .arg(f->failed)
      .arg(f->failReason ? QString::fromStdString(*f->failReason) : "none");
}

inline QString stepText(const std::optional<UninstallStep>& step) {
  if (!step) return "none";
  if (const auto* l = step->get<UninstallStep::Loading>()) {
    QStringList names;
    for (const InstalledApp& app : l->apps) names << QString::fromStdString(app.name);
    return "loading " + names.join(',');
  }
  if (const auto* r = step->get<UninstallStep::Review>()) {
    QStringList plans, dropped;
    for (const UninstallPlan& plan : r->plans) plans << QString::fromStdString(plan.app.name);
    for (const std::string& name : r->droppedNames) dropped << QString::fromStdString(name);
    return QString("review %1 dropped %2 reason %3")
        .arg(plans.join(','), dropped.join(','),
             r->dropReason ? QString::fromStdString(*r->dropReason) : QString("none"));
  }
  if (const auto* w = step->get<UninstallStep::Working>()) return QString("working %1/%2").arg(w->done).arg(w->total);
  const auto join = [](const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& t : texts) out << QString::fromStdString(t);
    return out.join(',');
  };
  if (const auto* u = step->get<UninstallStep::Unplanned>()) {
    return QString("unplanned %1 reason %2")
        .arg(join(u->names), u->reason ? QString::fromStdString(*u->reason) : QString("none"));
  }
  const auto* f = step->get<UninstallStep::Finished>();
  QStringList failures;
  for (const UninstallFailure& failure : f->failures) {
    failures << QString::fromStdString(failure.path + ":" + failure.reason.value_or("none"));
  }
  return QString("finished %1 freed %2 failed %3 uninstalled %4 kept %5 | %6")
      .arg(QString::fromStdString(f->summary))
      .arg(f->freed)
      .arg(f->failed)
      .arg(join(f->uninstalledNames), join(f->keptNames), failures.join(','));
}

// A history session as "freed permanent|name:path:category:size,...".
inline QString sessionText(const HistorySession& s) {
  QStringList items;
  for (const HistoryItem& i : s.items) {
    items << QString("%1:%2:%3:%4")
                 .arg(QString::fromStdString(i.name), QString::fromStdString(i.path),
                      QString::fromStdString(i.category))
                 .arg(i.sizeBytes);
  }
  return QString("%1 %2|%3").arg(s.freedBytes).arg(s.permanent ? "permanent" : "trash").arg(items.join(','));
}

inline QString describe(const std::vector<CategoryResult>& categories) {
  QStringList parts;
  for (const CategoryResult& c : categories) {
    parts << QString("%1:%2:%3").arg(QString::fromStdString(c.category)).arg(c.items.size()).arg(c.totalBytes);
  }
  return parts.join('|');
}

// A bare application bundle: the Info.plist the agent reads its name and identifier from.
inline void writeBundle(const fs::path& bundle, const std::string& bundleId, const std::string& name) {
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>"
      << bundleId << "</string><key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
}

// Hands a fixture to the unprivileged user, so that the agent (run as root here) treats it as
// the user's own and may remove it: what the superuser owns needs elevation.
inline void giveToUser(const fs::path& top) {
  if (::geteuid() != 0) return;
  QVERIFY(::chown(top.c_str(), 65534, 65534) == 0);
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    QVERIFY(::lchown(entry.path().c_str(), 65534, 65534) == 0);
  }
}

}  // namespace removal_test

using namespace removal_test;

// A state made afresh for each test function, and what the tests read from it.
class RemovalFixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<velloran_test::StateServices> rig_;
  std::unique_ptr<FakeAgentScenario> agent_;
  std::unique_ptr<velloran_test::ScopedSounds> sounds_;
  std::unique_ptr<AppState> state_;
  QStringList cleanPhases_;  // every review-sheet state, in order
  QStringList steps_;        // every uninstall step, in order

  void makeState();

  // A state holding the sample results with `selected` chosen.
  void makeStateWith(const Paths& selected) {
    makeState();
    AppStateProbe::setCategories(*state_, sampleResults());
    AppStateProbe::setSelection(*state_, selected);
  }

  std::vector<std::string> played() const { return sounds_->backend->played(); }

  QStringList deleteRequests() const {
    QStringList out;
    for (const QJsonObject& run : agent_->runsOf("delete")) out << run["stdin"].toString();
    return out;
  }

  bool cleanFinished() const { return state_->cleanPhase() && state_->cleanPhase()->is<CleanPhase::Finished>(); }
  bool uninstallFinished() const {
    return state_->uninstallStep() && state_->uninstallStep()->is<UninstallStep::Finished>();
  }

 private slots:
  void initTestCase();
  void init();
  void cleanup();
};
