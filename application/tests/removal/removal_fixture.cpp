// The fixture of the state's removal tests, made afresh for each test function.

#include "removal_fixture.hpp"

#include <QCoreApplication>
#include <QEvent>

// Each change of the clean phase or the uninstall step is appended as text, so a test can compare
// the whole sequence.
void RemovalFixture::makeState() {
  state_ = std::make_unique<AppState>(rig_->services());
  connect(state_.get(), &AppState::cleanPhaseChanged, this,
          [this] { cleanPhases_ << cleanText(state_->cleanPhase()); });
  connect(state_.get(), &AppState::uninstallStepChanged, this, [this] { steps_ << stepText(state_->uninstallStep()); });
}

void RemovalFixture::initTestCase() {
  velloran_test::keepSettingsAway();
  qunsetenv("VELLORAN_MOCK");
  qunsetenv("VELLORAN_SHOT_UNINSTALL_REVIEW");
}

// Every test gets fresh services with their own temporary home, a new fake agent, new sounds and
// empty records.
void RemovalFixture::init() {
  rig_ = std::make_unique<velloran_test::StateServices>();
  QVERIFY(rig_->home.isValid());
  agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
  QVERIFY(agent_->isValid());
  sounds_ = std::make_unique<velloran_test::ScopedSounds>();
  sounds_->backend->provideFinderSounds();
  cleanPhases_.clear();
  steps_.clear();
}

void RemovalFixture::cleanup() {
  state_.reset();
  // Deferred deletions posted while the state was destroyed run here, before the sounds go and
  // before the next init.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  sounds_.reset();
  qunsetenv("VELLORAN_SHOT_UNINSTALL_REVIEW");
}
