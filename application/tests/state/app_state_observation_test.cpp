// The observation rule (an equal assignment notifies nobody), the purgeable space probed with every
// disk assignment, and the rules behind both.

#include <QSignalSpy>
#include <QtTest>
#include <cstdint>
#include <optional>

#include "app_state_fixture.hpp"
#include "fake_platform.hpp"
#include "state_rules.hpp"

// Runs on the fixture, but purgeableSpaceRule and sameOrBelowRule call state_rules directly and
// never build a state.
class AppStateObservationTest : public AppStateFixture {
  Q_OBJECT

 private slots:
  // Each setter compares the new value with the current one and emits only on a change, except the
  // uninstall step, categories and history, which notify on every call.
  void equalAssignmentsNotifyNobody() {
    makeState();
    QSignalSpy hovered(state_.get(), &AppState::hoveredCategoryChanged);
    state_->setHoveredCategory("logs");
    state_->setHoveredCategory("logs");
    QCOMPARE(hovered.count(), 1);
    state_->setHoveredCategory(std::nullopt);
    // Clearing the hover is a change from "logs", so it notifies.
    QCOMPARE(hovered.count(), 2);

    QSignalSpy permanent(state_.get(), &AppState::permanentDeleteChanged);
    state_->setPermanentDelete(false);  // the launch value
    QCOMPARE(permanent.count(), 0);

    // Cases and payloads are compared alike.
    QSignalSpy clean(state_.get(), &AppState::cleanPhaseChanged);
    // working(1, 3) twice gives one signal, working(2, 3) a second and two equal finished phases a
    // third: payloads, message text included, take part in the comparison.
    state_->setCleanPhase(CleanPhase::working(1, 3));
    state_->setCleanPhase(CleanPhase::working(1, 3));
    QCOMPARE(clean.count(), 1);
    state_->setCleanPhase(CleanPhase::working(2, 3));
    state_->setCleanPhase(CleanPhase::finished(5, 0, 1, std::string("Permission denied")));
    state_->setCleanPhase(CleanPhase::finished(5, 0, 1, std::string("Permission denied")));
    QCOMPARE(clean.count(), 3);

    QSignalSpy trash(state_.get(), &AppState::trashChanged);
    state_->setTrash(TrashInfo{true, 10, {"/a"}});
    state_->setTrash(TrashInfo{true, 10, {"/a"}});
    QCOMPARE(trash.count(), 1);

    QSignalSpy paths(state_.get(), &AppState::protectedPathsChanged);
    // No signal means the launch value is already an empty list.
    state_->setProtectedPaths({});
    QCOMPARE(paths.count(), 0);

    // The uninstall step is never compared; categories and history always notify.
    QSignalSpy step(state_.get(), &AppState::uninstallStepChanged);
    state_->setUninstallStep(std::nullopt);
    state_->setUninstallStep(std::nullopt);
    QCOMPARE(step.count(), 2);
    QSignalSpy categories(state_.get(), &AppState::categoriesChanged);
    AppStateProbe::setCategories(*state_, {});
    AppStateProbe::setCategories(*state_, {});
    QCOMPARE(categories.count(), 2);
    QSignalSpy history(state_.get(), &AppState::historyChanged);
    AppStateProbe::setHistory(*state_, {});
    AppStateProbe::setHistory(*state_, {});
    QCOMPARE(history.count(), 2);
  }

  // Purgeable space comes from the volume probe, not from the DiskInfo passed in, and the probe
  // reruns on every setDisk even when the disk value is equal.
  void everyDiskAssignmentReprobesPurgeableSpace() {
    // Purgeable is important usage minus available: 120,000,000,000 − 100,000,000,000 =
    // 20,000,000,000.
    rig_->volumes.capacities = platform::VolumeCapacities{120'000'000'000, 100'000'000'000};
    makeState();
    QSignalSpy disk(state_.get(), &AppState::diskChanged);
    QSignalSpy purgeable(state_.get(), &AppState::purgeableBytesChanged);
    const DiskInfo totals{500, 200, 300};
    AppStateProbe::setDisk(*state_, totals);
    QCOMPARE(state_->purgeableBytes(), uint64_t{20'000'000'000});
    AppStateProbe::setDisk(*state_, totals);  // equal: no diskChanged, but probed again
    QCOMPARE(rig_->volumes.probes, 2);
    QCOMPARE(disk.count(), 1);
    // The second probe returns the same 20,000,000,000, so purgeableBytesChanged also stays at
    // one.
    QCOMPARE(purgeable.count(), 1);

    rig_->volumes.capacities.reset();  // the request fails
    AppStateProbe::setDisk(*state_, totals);
    // A failed request yields zero rather than keeping the previous figure.
    QCOMPARE(state_->purgeableBytes(), uint64_t{0});

    qputenv("VELLORAN_MOCK", "");  // present with an empty value counts
    AppStateProbe::setDisk(*state_, std::nullopt);
    // The same fixed sample value that the demonstration scan shows.
    QCOMPARE(state_->purgeableBytes(), uint64_t{25'098'527'744});
    QCOMPARE(rig_->volumes.probes, 3);  // demonstration mode asks no volume
  }

  // purgeableBytes is the positive gap of important usage over available, and zero when either is
  // missing, the request failed or available is not smaller.
  void purgeableSpaceRule() {
    using C = platform::VolumeCapacities;
    struct Case {
      const char* name;
      std::optional<C> capacities;
      uint64_t expected;
    };
    // The last case spans INT64_MAX − INT64_MIN = 2^64 − 1, exactly UINT64_MAX, the widest gap two
    // signed figures can give.
    const Case cases[] = {
        {"important usage above available", C{120'000'000'000, 100'000'000'000}, 20'000'000'000},
        {"equal", C{100, 100}, 0},
        {"available larger", C{100, 150}, 0},
        {"request failed", std::nullopt, 0},
        {"important usage missing", C{std::nullopt, 100}, 0},
        {"available missing", C{100, std::nullopt}, 0},
        {"widest gap", C{INT64_MAX, INT64_MIN}, uint64_t{UINT64_MAX}},
    };
    for (const Case& c : cases) QVERIFY2(state_rules::purgeableBytes(c.capacities) == c.expected, c.name);
  }

  // What a protected folder covers: itself and everything below it, by components.
  void sameOrBelowRule() {
    struct Case {
      const char* path;
      const char* folder;
      bool expected;
    };
    // Paths compare by components: repeated slashes, "." and a trailing slash on either side do
    // not matter, but case does; a relative path is never below an absolute folder, and the empty
    // path is below nothing.
    const Case cases[] = {
        {"/h/Projects/acme", "/h/Projects/acme", true},
        {"/h/Projects/acme/node_modules", "/h/Projects/acme", true},
        {"/h/Projects/acme/", "/h/Projects/acme", true},
        {"/h//Projects/./acme/x", "/h/Projects/acme/", true},
        {"/h/Projects/acme-platform", "/h/Projects/acme", false},  // a sibling sharing a prefix
        {"/h/Projects", "/h/Projects/acme", false},                // above, not below
        {"/h/Projects/Acme", "/h/Projects/acme", false},
        {"/h/Projects/../x", "/h/x", false},  // ".." is never resolved
        {"/anything", "/", true},
        {"h/Projects/acme", "/h/Projects/acme", false},
        {"", "/h", false},
    };
    for (const Case& c : cases) {
      QVERIFY2(state_rules::isSameOrBelow(c.path, c.folder) == c.expected, c.path);
    }
  }
};

int runAppStateObservationTest(int argc, char** argv) {
  AppStateObservationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_observation_test.moc"
