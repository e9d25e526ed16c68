// The terms sheet and onboarding as real windows under Xvfb, in both appearances; the
// pictures are kept for a person to look at (build/view-shots).

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

#include "agent_lines.hpp"
#include "agreement_view.hpp"
#include "appearance.hpp"
#include "onboarding_view.hpp"
#include "settled.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran_test;
using namespace velloran_test::agent_lines;

class SheetWindowShots : public QObject {
  Q_OBJECT

  void keep(QWidget& window, const QString& name) {
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    settleWindows();
    keepShot(&window, name);
  }

 private slots:
  void sheetsUnderXvfb() {
    // Anything but the xcb platform has no real display to take shots from, so the whole slot is
    // skipped there.
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    QTemporaryDir home;
    // HOME points at a throwaway directory for this run, and the directory is removed when `home`
    // leaves scope at the end of the slot.
    qputenv("HOME", home.path().toUtf8());
    FakeAgentScenario agent(VELLORAN_FAKE_AGENT_PATH);
    velloran_test::settingsIn(home.path());
    platform::Defaults defaults;
    FakeUrlOpener opener;
    // Each appearance is applied before any window is built, and its raw value becomes the suffix
    // that tells the light and dark shots apart.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
      Appearances::apply(appearance);
      const QString suffix = Appearances::rawValue(appearance);
      {
        // The terms view lives in its own block so its window is gone before the onboarding
        // windows appear.
        AgreementView terms(
            defaults, [] {}, nullptr, opener, [] {});
        terms.show();
        keep(terms, "terms-" + suffix);
        QScrollBar* bar = terms.findChild<QScrollArea*>(QStringLiteral("termsArea"))->verticalScrollBar();
        // Scrolling to the maximum reaches the end of the terms, after which the agree button is
        // expected to be enabled.
        bar->setValue(bar->maximum());
        QVERIFY(terms.findChild<QPushButton*>(QStringLiteral("agreeButton"))->isEnabled());
        keep(terms, "terms-end-" + suffix);
      }
      for (const bool granted : {false, true}) {
        // The status answer is scripted before the view exists, so the view's first probe gets it;
        // the get-started button should exist only when access is granted.
        agent.script("status", FakeAgentScenario::lines({statusLine(granted, std::nullopt)}));
        OnboardingView onboarding([] {}, nullptr, opener);
        onboarding.show();
        WAIT_UNTIL_SETTLED();  // the probe's answer is in
        QCOMPARE(onboarding.findChild<QWidget*>(QStringLiteral("getStartedButton")) != nullptr, granted);
        keep(onboarding, QString(granted ? "onboarding-granted-" : "onboarding-") + suffix);
      }
      {
        // A system without privacy settings: the grant offered disabled, with the reason.
        agent.script("status", FakeAgentScenario::lines({statusLine(false, std::nullopt)}));
        // A second opener that reports no handlers gives the onboarding's disabled-grant state.
        FakeUrlOpener noHandlers;
        noHandlers.hasHandlers = false;
        OnboardingView onboarding([] {}, nullptr, noHandlers);
        onboarding.show();
        WAIT_UNTIL_SETTLED();
        keep(onboarding, "onboarding-no-settings-" + suffix);
      }
    }
    // The system appearance is restored after the loop so that later tests don't start in dark.
    Appearances::apply(Appearance::system);
  }
};

// Returns what qExec returns, which is zero only when every check passed.
int runSheetWindowShots(int argc, char** argv) {
  SheetWindowShots test;
  return QTest::qExec(&test, argc, argv);
}

#include "sheet_shots_test.moc"
