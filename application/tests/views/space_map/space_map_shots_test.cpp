// The space map's pictures as real windows under Xvfb.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "disk_breakdown_view.hpp"
#include "settled.hpp"
#include "space_map_fixture.hpp"

// The breakdown and the rings as real windows under Xvfb, in both appearances; the pictures
// are kept for a person to look at (build/view-shots).
class SpaceMapWindowShots : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  // Both accessors dereference world_, so they are valid only between init() and cleanup().
  AppState& state() { return *world_->state; }
  SpaceMapState& spaceMap() { return world_->spaceMap(); }

 private slots:
  // A fixed US English default locale keeps the numbers and sizes drawn in the pictures
  // independent of the machine's locale.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // Each test function gets a fresh world. cleanup() drops it and puts back the light palette,
  // because the shots switch the application palette.
  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }
  void cleanup() {
    world_.reset();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void screenshotsUnderXvfb() {
    // Only the xcb platform gives real windows to picture, so other platforms, such as offscreen,
    // skip the test.
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    // Each pass sets the categories, selection and space-map state again, so the dark pass starts
    // from the same data as the light one.
    for (const ui::Theme theme : {ui::Theme::light, ui::Theme::dark}) {
      QApplication::setPalette(ui::palette(theme));
      const QString suffix = theme == ui::Theme::light ? "light" : "dark";
      Probe::setCategories(state(), demonstrationCategories());
      Probe::setSelection(state(),
                          {"/Users/me/Library/Caches/com.google.Chrome", "/Users/me/Library/Logs/DiagnosticReports",
                           "/Users/me/Library/Caches/small.3", "/Users/me/Library/Caches/small.4"});
      SpaceMapStateProbe::setSpaceVolume(spaceMap(), 500 * GB, 87 * GB, 413 * GB);
      SpaceMapStateProbe::setSpaceBuckets(spaceMap(), demonstrationBuckets());
      // Buckets are present and loading is false, so showing the page later starts no new
      // measurement.
      SpaceMapStateProbe::setSpaceMapFinished(spaceMap(), 121 * GB, {"/Volumes/Work/ios-app"});
      SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), false);

      DiskBreakdownView view(state(), spaceMap(), {});
      view.setWindowTitle("Disk breakdown");
      view.setAutoFillBackground(true);
      view.setContentsMargins(24, 24, 24, 24);
      // The height comes from the size hint, so the whole breakdown fits at the fixed width of
      // 760.
      view.resize(760, view.sizeHint().height());
      view.show();
      QVERIFY(QTest::qWaitForWindowExposed(&view));
      settleWindows();
      keepShot(&view, "disk-breakdown-" + suffix);

      // The rings' outlines as laid out, without the page's effects.
      const std::vector<Slice> slices = sliceLayout(state());
      QImage rings(440, 440, QImage::Format_ARGB32_Premultiplied);
      rings.fill(ui::palette(theme).color(QPalette::Window));
      QPainter p(&rings);
      p.setRenderHint(QPainter::Antialiasing);
      for (const Slice& s : slices) {
        const QPainterPath path =
            ArcSegment{s.startDegrees, s.endDegrees, s.ring.lower, s.ring.upper}.path(rings.rect());
        QColor fill = ui::systemColor(s.color, theme);
        // Any selected share makes the arc opaque. Otherwise alternate slices get 0.38 and the
        // rest 0.3, which lets neighbouring items of one colour be told apart.
        fill.setAlphaF(s.selectedFraction > 0 ? 1.0f : s.alternate ? 0.38f : 0.3f);
        p.fillPath(path, fill);
        // Stroking each outline in the window colour leaves a one-pixel seam between adjacent
        // arcs.
        p.strokePath(path, QPen(ui::palette(theme).color(QPalette::Window), 1));
      }
      p.end();
      // The directory is created if needed, and QImage::save reports failure by returning false.
      QDir().mkpath(VELLORAN_VIEW_SHOTS_DIR);
      QVERIFY(rings.save(QString(VELLORAN_VIEW_SHOTS_DIR) + "/ring-layout-" + suffix + ".png"));

      // The whole page, resting, then pointing at an item of the app caches (the other
      // categories fade, the item's arc grows and the readout explains it).
      world_->volumes.capacities = platform::VolumeCapacities{int64_t{96 * GB}, int64_t{87 * GB}};
      Probe::setDisk(state(), DiskInfo{500 * GB, 87 * GB, 413 * GB});
      SpaceMapView::setAnimationsEnabled(false);
      {
        // The block destroys this page before the empty and mapping pages are built.
        SpaceMapView page(state(), spaceMap(), {}, {});
        page.setWindowTitle("Space Map");
        page.resize(860, 1180);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        WAIT_FOR(!spaceMap().map().loading);
        settleWindows();
        keepShot(&page, "space-map-" + suffix);
        moveTo(ringsOf(page), middleOf(ringsOf(page), "/Users/me/Library/Caches/com.spotify.client"));
        settleWindows();
        keepShot(ringsOf(page), "space-map-hover-item-" + suffix);
        moveTo(ringsOf(page), middleOf(ringsOf(page), "remainder:user_cache"));
        settleWindows();
        keepShot(ringsOf(page), "space-map-hover-remainder-" + suffix);
      }
      // Before any scan, then while the first scan runs.
      Probe::setCategories(state(), {});
      Probe::setPhase(state(), Phase::idle());
      {
        SpaceMapView page(state(), spaceMap(), {}, {});
        page.resize(860, 1000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settleWindows();
        keepShot(&page, "space-map-empty-" + suffix);
        Probe::setPhase(state(), Phase::scanning(1, 9));
        settleWindows();
        keepShot(&page, "space-map-mapping-" + suffix);
      }
    }
  }
};

int runSpaceMapWindowShots(int argc, char** argv) {
  SpaceMapWindowShots test;
  return QTest::qExec(&test, argc, argv);
}

#include "space_map_shots_test.moc"
