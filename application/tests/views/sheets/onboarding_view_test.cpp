// Onboarding: the access probe through the agent's "status" (granted, denied, no agent, a
// changed answer, a probe cut short when the sheet goes) and what its buttons and Return do.

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "agent_lines.hpp"
#include "kit.hpp"
#include "onboarding_view.hpp"
#include "settled.hpp"
#include "system_settings.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran_test;
using namespace velloran_test::agent_lines;

namespace {

QString accessTitle(QWidget* root) {
  QWidget* w = shown(root, QStringLiteral("accessTitle"));
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* s = qobject_cast<ui::SymbolLabel*>(w)) return s->label()->text();
  return QStringLiteral("<none>");
}

QStringList buttons(QWidget* root) {
  QStringList out;
  for (auto* b : root->findChildren<QPushButton*>()) {
    if (b->isVisibleTo(root)) out << b->text();
  }
  return out;
}

void pressReturn(QDialog& view) { QTest::keyClick(view.focusWidget() ? view.focusWidget() : &view, Qt::Key_Return); }

}  // namespace

class OnboardingViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<FakeAgentScenario> agent_;
  FakeUrlOpener opener_;
  int finished_ = 0;

  std::unique_ptr<OnboardingView> makeView() {
    auto view = std::make_unique<OnboardingView>([this] { ++finished_; }, nullptr, opener_);
    view->show();
    view->activateWindow();
    return view;
  }

 private slots:
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home_->path().toUtf8());
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    opener_ = FakeUrlOpener();
    finished_ = 0;
  }

  void cleanup() {
    agent_.reset();
    qunsetenv("VELLORAN_AGENT");
    qunsetenv("VELLORAN_FAKE_AGENT_DIR");
  }

  void probe_data() {
    QTest::addColumn<QStringList>("status");  // the fake agent's steps for "status"
    QTest::addColumn<bool>("agentMissing");
    QTest::addColumn<int>("granted");  // -1 absent, 0 false, 1 true

    const auto steps = [](std::vector<std::string> lines) {
      QStringList out;
      for (const std::string& s : FakeAgentScenario::lines(lines)) out << QString::fromStdString(s);
      return out;
    };
    QTest::newRow("granted") << steps({statusLine(true, std::nullopt)}) << false << 1;
    QTest::newRow("denied") << steps({statusLine(false, std::nullopt)}) << false << 0;
    QTest::newRow("a second answer replaces the first")
        << steps({statusLine(true, std::nullopt), statusLine(false, std::nullopt)}) << false << 0;
    QTest::newRow("only an error") << steps({R"({"type":"error","message":"no"})"}) << false << -1;
    QTest::newRow("no output at all") << QStringList() << false << -1;
    QTest::newRow("no agent") << QStringList() << true << -1;
  }

  // One "status" run per showing; its last answer picks the block, anything else offers the grant.
  void probe() {
    QFETCH(QStringList, status);
    QFETCH(bool, agentMissing);
    QFETCH(int, granted);
    std::vector<std::string> script;
    for (const QString& s : status) script.push_back(s.toStdString());
    agent_->script("status", script);
    if (agentMissing) qputenv("VELLORAN_AGENT", home_->filePath("no-such-agent").toUtf8());

    auto view = makeView();
    WAIT_UNTIL_SETTLED();  // the probe has had its answer, or none
    if (!agentMissing) {
      const QList<QJsonObject> runs = agent_->runsOf("status");
      QCOMPARE(runs.size(), 1);
      QCOMPARE(runs.front()["args"].toArray(), QJsonArray({"status"}));
    }
    if (granted == 1) {
      QCOMPARE(accessTitle(view.get()), "Full Disk Access is already granted");
      QCOMPARE(buttons(view.get()), QStringList({"Get Started"}));
      pressReturn(*view);  // Return starts
      QCOMPARE(opener_.opened.size(), size_t(0));
    } else {
      QCOMPARE(accessTitle(view.get()), "One permission covers everything");
      QCOMPARE(buttons(view.get()), QStringList({"Not Now", "Grant Full Disk Access"}));
      pressReturn(*view);  // Return grants
      QCOMPARE(opener_.opened, std::vector<std::string>{OnboardingView::kPrivacyAddress});
    }
    QCOMPARE(finished_, 1);
  }

  // "Not Now" finishes without opening anything; "Grant" still finishes when nothing can open
  // the privacy page. Escape and the window's close do nothing.
  void buttonsAndKeys() {
    agent_->script("status", FakeAgentScenario::lines({statusLine(false, std::nullopt)}));
    {
      auto view = makeView();
      WAIT_UNTIL_SETTLED();
      QTest::keyClick(view.get(), Qt::Key_Escape);
      QVERIFY(!view->close());
      QVERIFY(view->isVisible());
      QCOMPARE(finished_, 0);
      shown<QPushButton>(view.get(), "notNowButton")->click();
      QCOMPARE(finished_, 1);
      QVERIFY(opener_.opened.empty());
    }
    {
      opener_.handled = false;
      auto view = makeView();
      WAIT_UNTIL_SETTLED();
      shown<QPushButton>(view.get(), "grantButton")->click();
      QCOMPARE(finished_, 2);
      QCOMPARE(opener_.opened, std::vector<std::string>{OnboardingView::kPrivacyAddress});
    }
  }

  // A system with no privacy page to open (this one): the grant is offered disabled with the
  // reason under it, and Return moves on without opening anything.
  void grantWithoutPrivacySettings() {
    opener_.hasHandlers = false;
    agent_->script("status", FakeAgentScenario::lines({statusLine(false, std::nullopt)}));
    auto view = makeView();
    WAIT_UNTIL_SETTLED();
    auto* grant = shown<QPushButton>(view.get(), "grantButton");
    QVERIFY(grant && !grant->isEnabled() && !grant->isDefault());
    QVERIFY(shown<QPushButton>(view.get(), "notNowButton")->isDefault());
    auto* why = shown<QLabel>(view.get(), "grantUnavailable");
    QVERIFY(why);
    QCOMPARE(why->text(), QString::fromLatin1(platform::kNoFullDiskAccessSettings));
    pressReturn(*view);
    QCOMPARE(finished_, 1);
    QVERIFY(opener_.opened.empty());
  }

  // The rows promise only what a clean does: rebuilt data is deleted directly.
  void featureRowsSayWhatGoesToTheTrash() {
    agent_->script("status", {});
    auto view = makeView();
    QStringList texts;
    for (QLabel* l : view->findChildren<QLabel*>()) texts << l->text();
    const QString all = texts.join('|');
    QVERIFY2(!all.contains("Everything goes to the Trash"), qPrintable(all));
    QVERIFY(texts.contains("Your files go to the Trash"));
    QVERIFY(all.contains("deleted directly"));
  }

  // Hiding the sheet before the answer stops the agent; the answer then changes nothing. Shown
  // again, the sheet asks again.
  void probeEndsWithTheSheet() {
    agent_->script("status", {"hang"});
    auto view = makeView();
    WAIT_FOR(agent_->runsOf("status").size() == 1);
    const QString pid = QString::number(agent_->runsOf("status").front()["pid"].toInt());
    QCOMPARE(AgentStream::unended(), 1);  // the probe waits for the agent
    view->hide();
    QCOMPARE(AgentStream::unended(), 0);
    WAIT_FOR(QFile::exists(agent_->filePath("runs/" + pid + ".terminated")));
    WAIT_UNTIL_SETTLED();
    QCOMPARE(accessTitle(view.get()), "One permission covers everything");
    QCOMPARE(finished_, 0);

    agent_->script("status", FakeAgentScenario::lines({statusLine(true, std::nullopt)}));
    view->show();
    WAIT_FOR(accessTitle(view.get()) == "Full Disk Access is already granted");
    QCOMPARE(agent_->runsOf("status").size(), 2);
  }
};

int runOnboardingViewTest(int argc, char** argv) {
  OnboardingViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "onboarding_view_test.moc"
