// The space map page's disk breakdown, offscreen: its figures, the reclaimable bytes under each
// bucket's folders, and what its body and rows show.

#include <QLabel>
#include <QWidget>

#include "disk_breakdown_view.hpp"
#include "elided_label.hpp"
#include "space_map_fixture.hpp"

namespace {

// Which body the breakdown shows: "error", "buckets" or "measuring".
QString body(const DiskBreakdownView& view) {
  if (view.findChild<QWidget*>("diskBreakdownError")->isVisibleTo(&view)) return QStringLiteral("error");
  if (view.findChild<QWidget*>("diskBreakdownBar")->isVisibleTo(&view)) return QStringLiteral("buckets");
  if (view.findChild<QWidget*>("diskBreakdownMeasuring")->isVisibleTo(&view)) return QStringLiteral("measuring");
  return QString();
}

// The row on screen of a bucket by its key, or the remainder row ("remainder").
QWidget* row(const DiskBreakdownView& view, const std::string& key) {
  const QString name = key == "remainder" ? QStringLiteral("remainder") : QString::fromStdString("bucket:" + key);
  for (QWidget* w : view.findChildren<QWidget*>(name))
    if (w->isVisibleTo(&view)) return w;
  return nullptr;
}

// The texts a row shows, in its order.
QStringList rowTexts(const DiskBreakdownView& view, const std::string& key) {
  QWidget* shown = row(view, key);
  QStringList out;
  if (!shown) return out;
  for (QWidget* w : shown->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(shown)) continue;
    if (const auto* label = qobject_cast<QLabel*>(w)) out << label->text();
    if (const auto* elided = qobject_cast<ui::ElidedLabel*>(w)) out << elided->accessibleName();
  }
  return out;
}

}  // namespace

class DiskBreakdownTest : public SpaceMapFixture {
  Q_OBJECT

 private slots:
  void breakdownFigures() {
    DiskBreakdownView view(state(), spaceMap(), {});
    QCOMPARE(view.subtitle(), QString("Measuring…"));
    QCOMPARE(view.share(5), QString());
    QCOMPARE(view.width(5, 100), 0.0);
    QCOMPARE(body(view), QString("measuring"));

    SpaceMapStateProbe::setSpaceVolume(spaceMap(), 1000, 200, 800);
    QCOMPARE(view.subtitle(), QString("800 bytes used of 1 KB · 200 bytes free"));
    struct Share {
      uint64_t bytes;
      const char* text;
    };
    for (const Share& c : {Share{0, "<1%"}, Share{4, "<1%"}, Share{7, "<1%"}, Share{8, "1%"}, Share{20, "3%"},
                           Share{19, "2%"}, Share{800, "100%"}, Share{1600, "200%"}})
      QCOMPARE(view.share(c.bytes), QString(c.text));
    QCOMPARE(view.width(250, 80), 20.0);  // to the whole volume, not the used space

    // Buckets: without bytes left out, largest first, ties in arrival order.
    SpaceMapStateProbe::setSpaceBuckets(spaceMap(), {bucket("media", "M", 10, {}), bucket("zero", "Z", 0, {}),
                                                     bucket("apps", "A", 30, {}), bucket("docs", "D", 10, {})});
    std::vector<std::string> keys;
    for (const SpaceBucket& b : view.buckets()) keys.push_back(b.key);
    QCOMPARE(keys, (std::vector<std::string>{"apps", "media", "docs"}));
    QCOMPARE(body(view), QString("buckets"));
    QVERIFY(!row(view, "zero"));
  }

  void breakdownReclaimableBytes() {
    Probe::setCategories(state(), {category("user_cache", {item("/a/b", 1), item("/a/b/c", 2), item("/a/bc", 4)}),
                                   category("logs", {item("/x/y/z", 8), item("/a/b/d", 16), item("/q", 32)})});
    DiskBreakdownView view(state(), spaceMap(), {});
    struct Case {
      std::vector<std::string> roots;
      uint64_t expected;
    };
    const Case cases[] = {
        {{"/a/b"}, 1 + 2 + 16},            // the root itself and below it; not /a/bc
        {{"/a/b/"}, 2 + 16},               // written with a slash: only what lies below
        {{"/a/b", "/a"}, 1 + 2 + 4 + 16},  // each item once, whatever roots cover it
        {{"/x", "/q"}, 8 + 32},
        {{}, 0},
        {{"/nowhere"}, 0},
    };
    for (const Case& c : cases) QCOMPARE(view.reclaimableBytes(bucket("k", "K", 1, c.roots)), c.expected);
  }

  void breakdownBodiesAndRows() {
    std::vector<std::string> explored;
    DiskBreakdownView view(state(), spaceMap(), [&](const std::string& path) { explored.push_back(path); });
    auto* spinner = view.findChild<QWidget*>("diskBreakdownSpinner");

    // A failed measurement shows its error only while no bucket with bytes is known.
    SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), true);
    QVERIFY(!spinner->isHidden());
    SpaceMapStateProbe::setSpaceMapError(spaceMap(), "The engine stopped.");
    SpaceMapStateProbe::setSpaceBuckets(spaceMap(), {bucket("zero", "Z", 0, {})});
    QCOMPARE(body(view), QString("error"));
    QCOMPARE(view.findChild<ui::SymbolLabel*>()->label()->text(), QString("The engine stopped."));

    SpaceMapStateProbe::setSpaceVolume(spaceMap(), 1000 * GB, 200 * GB, 800 * GB);
    Probe::setCategories(state(), {category("user_cache", {item("/Users/me/Library/Caches/x", 3 * GB)})});
    SpaceMapStateProbe::setSpaceBuckets(spaceMap(),
                                        {bucket("app_data", "App data", 200 * GB, {"/Users/me/Library"}, {"/u/1"}),
                                         bucket("media", "Media", 4 * GB, {}, {"/m/1", "/m/2"}),
                                         bucket("projects", "Projects", 20 * GB, {"/p/1", "/p/2", "/p/3"})});
    QCOMPARE(body(view), QString("buckets"));
    QCOMPARE(rowTexts(view, "app_data"), (QStringList{"App data", "Detail", "· at least, 1 folder couldn't be read",
                                                      "3 GB reclaimable", "25%", "200 GB"}));
    QCOMPARE(rowTexts(view, "media"),
             (QStringList{"Media", "Detail", "· at least, 2 folders couldn't be read", "<1%", "4 GB"}));
    QCOMPARE(rowTexts(view, "projects"), (QStringList{"Projects", "Detail", "3%", "20 GB"}));
    QVERIFY(!row(view, "remainder"));

    // One root: its path as hover text, and a click opens it. Other counts only say how many.
    QCOMPARE(row(view, "app_data")->toolTip(), QString("/Users/me/Library"));
    QCOMPARE(row(view, "media")->toolTip(), QString("0 folders"));
    QCOMPARE(row(view, "projects")->toolTip(), QString("3 folders"));
    for (const char* key : {"media", "projects", "app_data"})
      QTest::mouseClick(row(view, key), Qt::LeftButton, {}, QPoint(30, 10));
    QCOMPARE(explored, std::vector<std::string>{"/Users/me/Library"});

    // The finished measurement adds the unaccounted row, even at zero bytes, and the note on
    // project folders of other drives.
    SpaceMapStateProbe::setSpaceMapFinished(spaceMap(), 0, {"/Volumes/Work/app/", "/Volumes/Ext/site"});
    SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), false);
    QVERIFY(spinner->isHidden());
    QCOMPARE(rowTexts(view, "remainder"),
             (QStringList{"macOS and unaccounted",
                          "The sealed system volume, snapshots and purgeable space — not yours to delete", "<1%",
                          "Zero KB"}));
    QStringList notes;
    for (ui::SymbolLabel* l : view.findChildren<ui::SymbolLabel*>())
      if (!l->isHidden()) notes << l->label()->text();
    QCOMPARE(notes,
             QStringList{"app, site — on another drive, so read for your projects but not counted in this disk's "
                         "total."});
    QTest::mouseClick(row(view, "remainder"), Qt::LeftButton, {}, QPoint(30, 10));
    QCOMPARE(explored.size(), size_t{1});
    QVERIFY(row(view, "remainder")->toolTip().isEmpty());
  }
};

int runDiskBreakdownTest(int argc, char** argv) {
  DiskBreakdownTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "disk_breakdown_test.moc"
