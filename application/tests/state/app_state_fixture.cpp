// The fixture's set-up and its steps that wait: every test function starts from a fresh home,
// fresh settings and a fresh fake agent.

#include "app_state_fixture.hpp"

void AppStateFixture::makeState(std::chrono::milliseconds scheduleInterval) {
  state_ = std::make_unique<AppState>(rig_->services(scheduleInterval));
  connect(state_.get(), &AppState::phaseChanged, this, [this] { phases_ << phaseText(state_->phase()); });
  connect(state_.get(), &AppState::categoriesChanged, this, [this] { categories_ << describe(state_->categories()); });
}

void AppStateFixture::scanWithAccess(bool fullDiskAccess, const std::optional<DiskInfo>& disk) {
  statusScript(lines({statusLine(fullDiskAccess, disk)}));
  scanScript(lines({scanFinished()}));
  state_->rescan();
  WAIT_FOR(state_->phase().is<Phase::Ready>());
  QCOMPARE(state_->fullDiskAccess(), fullDiskAccess);
}

void AppStateFixture::initTestCase() {
  qunsetenv("VELLORAN_SKIP_PROTECTED");
  velloran_test::keepSettingsAway();
}

void AppStateFixture::init() {
  rig_ = std::make_unique<velloran_test::StateServices>();
  scenario_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
  QVERIFY(rig_->home.isValid() && scenario_->isValid());
  qunsetenv("VELLORAN_MOCK");
  phases_.clear();
  categories_.clear();
}

void AppStateFixture::cleanup() {
  state_.reset();  // terminates a scan still running
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  qunsetenv("VELLORAN_MOCK");
}
