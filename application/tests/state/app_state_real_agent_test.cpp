// A scan by the real agent on a fake home: the state shows exactly what the agent reports.

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent_event.hpp"
#include "agent_sandbox.hpp"
#include "app_state_fixture.hpp"
#include "default_keys.hpp"

class AppStateRealAgentTest : public AppStateFixture {
  Q_OBJECT

 private slots:
  void scanAgainstTheRealAgentOnAFakeHome() {
    velloran_test::AgentSandbox sandbox;
    const auto home = sandbox.home();
    const auto cache = home / "Library" / "Caches" / "com.example.demo";
    velloran_test::AgentSandbox::writeBlocks(cache / "blob", 40);  // 2.5 MiB
    if (::geteuid() == 0) {
      // The agent marks what the superuser owns as needing elevation; the user owns this.
      for (const auto& p : {cache, cache / "blob"}) QVERIFY(::chown(p.c_str(), 65534, 65534) == 0);
    }

    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    if (state_->scanError() && state_->scanError()->find("is not available in this build") != std::string::npos) {
      QSKIP(qPrintable("the agent has no scan yet: " + QString::fromStdString(*state_->scanError())));
    }
    QVERIFY2(!state_->scanError(), state_->scanError() ? state_->scanError()->c_str() : "");
    QVERIFY(state_->disk().has_value());
    QVERIFY(rig_->defaults.floatingPoint(DefaultKeys::lastScanDate).has_value());

    // What the agent itself reports for this fake home: the state shows exactly its non-empty
    // categories, item for item.
    QProcess direct;
    direct.start(QStringLiteral(VELLORAN_AGENT_PATH), {QStringLiteral("scan")});
    QVERIFY(direct.waitForFinished(120000));
    std::map<std::string, std::vector<std::string>> reported;
    for (const QByteArray& line : direct.readAllStandardOutput().split('\n')) {
      const auto event = AgentEvent::decode(line.toStdString());
      if (!event) continue;
      if (const auto* result = event->get<AgentEvent::CategoryResult>(); result && !result->result.items.empty()) {
        auto& paths = reported[result->result.category];
        for (const Item& item : result->result.items) paths.push_back(item.path);
      }
    }

    std::set<std::string> keys;
    for (const CategoryResult& c : state_->categories()) {
      QVERIFY2(keys.insert(c.category).second, c.category.c_str());  // one entry per key
      QVERIFY(!c.items.empty());
      std::vector<std::string> paths;
      uint64_t sum = 0;
      for (const Item& item : c.items) {
        sum += item.sizeBytes;
        paths.push_back(item.path);
        // Selected exactly when selectable in a preselected category.
        QCOMPARE(state_->selection().count(item.path) == 1, c.preselected && state_->isSelectable(item));
      }
      QCOMPARE(c.totalBytes, sum);
      QVERIFY2(reported.count(c.category) == 1, c.category.c_str());
      QCOMPARE(paths, reported[c.category]);
    }
    QCOMPARE(keys.size(), reported.size());

    // Once the agent offers user caches, the fixture's cache folder is among them, selected.
    if (const CategoryResult* userCache = state_->category("user_cache")) {
      const auto found = std::find_if(userCache->items.begin(), userCache->items.end(),
                                      [&](const Item& item) { return item.path == cache.string(); });
      QVERIFY(found != userCache->items.end());
      QVERIFY(found->sizeBytes >= 40 * 64 * 1024);
      QVERIFY(state_->selection().count(cache.string()) == 1);
    }
  }
};

int runAppStateRealAgentTest(int argc, char** argv) {
  AppStateRealAgentTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_real_agent_test.moc"
