#pragma once
// The development page's tests: toolchain versions, groups and emulators made to order, the
// outcome lines the agent writes for a removal, the page's menus, and a fresh world with the
// fake agent for every test.

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QRect>
#include <QStringList>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "development_model.hpp"
#include "development_parts.hpp"
#include "development_sections.hpp"
#include "development_view.hpp"
#include "kit.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran::views;
namespace dev = velloran::views::development;
using Probe = velloran::InventoryStateProbe;
using velloran_test::buttonRect;
using velloran_test::confirmation;
using velloran_test::developmentList;
using velloran_test::developmentModel;
using velloran_test::failureAlert;
using velloran_test::FakeAgentScenario;
using velloran_test::rowOfId;
using velloran_test::shownContent;
using velloran_test::ViewsWorld;

namespace development_tests {

constexpr double kNow = 1'700'000'000.0;
constexpr int64_t kDay = 86'400;

ToolchainVersion version(const std::string& v, const std::string& path, uint64_t size, VersionStatus status,
                         int64_t declaredBy = 0, std::optional<uint64_t> lastUsed = std::nullopt);

ToolchainGroup group(const std::string& name, const std::string& root, std::vector<ToolchainVersion> versions,
                     std::vector<ToolchainVersion> missing = {});

AvdDevice emulator(const std::string& name, std::optional<int64_t> modified, bool running = false,
                   uint64_t snapshots = 800'000'000, uint64_t data = 2'000'000'000);

// The outcome of a removal as the agent reports it.
std::string removedLine(const InventoryRemoval& r, bool ok, std::optional<std::string> error = std::nullopt);

QStringList menuTitles(QMenu* menu);
QAction* menuAction(QMenu* menu, const QString& title);

// What /bin/sh makes of a copied command's arguments once pasted: the command word is replaced
// by printf, which writes each argument on its own line; the scratch folder shows whether
// anything ran.
QString pastedArguments(const std::string& command, const std::string& commandWords, const QString& folder);

}  // namespace development_tests

using namespace development_tests;

// The offscreen tests' world: a fresh state and fake agent for every test at a fixed time, the
// settings kept away from the real location, English figures and the light Fusion look; and
// the page with ways to find and click its rows.
class DevelopmentFixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<ViewsWorld> world_;
  AppState& state() { return *world_->state; }
  InventoryState& inventory() { return world_->inventory(); }

  std::unique_ptr<DevelopmentView> makeView(bool show = true) {
    auto view = std::make_unique<DevelopmentView>(inventory(), state().clock(), state().pasteboard());
    view->resize(820, 640);
    if (show) {
      view->show();
      if (!QTest::qWaitForWindowExposed(view.get())) qWarning("page not exposed");
    }
    return view;
  }

  // A measured inventory, so that showing the page starts nothing.
  void complete() { Probe::setInventoryComplete(inventory(), true); }

  QStringList rowIds(const DevelopmentView& view) {
    QStringList out;
    const DevelopmentModel* model = developmentModel(view);
    for (int i = 0; i < model->rowCount(); ++i) out << QString::fromStdString(model->rowAt(i)->id);
    return out;
  }
  const DevRow& row(const DevelopmentView& view, const std::string& id) {
    const int i = rowOfId(view, id);
    if (i < 0) qFatal("no row %s", id.c_str());
    return *developmentModel(view)->rowAt(i);
  }
  dev::SlotState slot(const DevelopmentView& view, const std::string& id) {
    return dev::slotState(row(view, id).removal, inventory().inventory().removingId);
  }
  void click(DevelopmentView& view, const std::string& id) {
    const int i = rowOfId(view, id);
    const QRect button = buttonRect(view, i);
    if (button.isEmpty()) qFatal("row %s has no button", id.c_str());
    developmentList(view)->scrollTo(developmentModel(view)->index(i));
    QTest::mouseClick(developmentList(view)->viewport(), Qt::LeftButton, {}, buttonRect(view, i).center());
  }

 protected slots:
  void initTestCase() {
    static QTemporaryDir config;  // nothing may reach the real settings location
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("VELLORAN_SHOT_DEV_TAIL");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void init() {
    world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(world_->agent->isValid());
    world_->clock.now = kNow;
  }

  void cleanup() {
    qunsetenv("VELLORAN_SHOT_DEV_TAIL");
    world_.reset();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }
};
