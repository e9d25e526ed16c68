#pragma once
// The space map's tests: scans and measurements made to order, the geometry of points on the
// rings, and a fresh world with the fake agent for every test.

#include <QApplication>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "found.hpp"
#include "kit.hpp"
#include "ring_map_readout.hpp"
#include "space_map_view.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran::space_map;
using namespace velloran_test;
using Probe = velloran::AppStateProbe;

namespace space_map_tests {

constexpr uint64_t GB = 1'000'000'000;

Item item(const std::string& path, uint64_t size, const std::string& name = "Item");

// A category whose total is the sum of its items, unless `total` says otherwise.
CategoryResult category(const std::string& key, std::vector<Item> items, std::optional<uint64_t> total = std::nullopt,
                        const std::string& name = "");

std::vector<Item> equalItems(const std::string& prefix, int count, uint64_t size);

bool near(double a, double b, double tolerance = 1e-9);

// One slice as a line, for failure messages.
QString describe(const Slice& s);
QString describe(const std::vector<Slice>& slices);

// The point at an angle (degrees, clockwise from 3 o'clock) and a radius fraction in a square.
QPointF pointAt(double degrees, double fraction, double side);

SpaceBucket bucket(const std::string& key, const std::string& name, uint64_t size, std::vector<std::string> roots,
                   std::vector<std::string> unreadable = {}, const std::string& detail = "Detail");

// A believable Mac: a scan's categories and a space-map measurement of a 500 GB volume.
std::vector<CategoryResult> demonstrationCategories();
std::vector<SpaceBucket> demonstrationBuckets();

// The page's rings, the readout in their hole and what it says (its lines whole, as a
// screen reader reads them), and its lines as painted (each with the index of the text it
// shows), in the rings' coordinates.
space_map::RingMap* ringsOf(const QWidget& page);
space_map::Readout* readoutOf(const QWidget& root);
QStringList readoutTexts(const QWidget& root);
std::vector<space_map::ReadoutLine> drawnLines(const space_map::RingMap& map);

// What the page's reclaimable section shows: "map", "mapping" or "empty".
QString reclaimableState(const QWidget& page);

// A point in the middle of the slice, in the map's coordinates.
QPoint middleOf(space_map::RingMap* map, const std::string& id);

void moveTo(QWidget* widget, QPoint at);

// Three categories: logs with 1,234 one-byte items (all folded into one remainder), app
// caches with an owned item, one that needs administrator rights and one a program holds,
// and temporary files with a single item.
std::vector<CategoryResult> pageResults();

}  // namespace space_map_tests

using namespace space_map_tests;

// The offscreen tests' world: a fresh state and fake agent for every test, the settings kept
// away from the real location, English figures and the light Fusion look.
class SpaceMapFixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<ViewsWorld> world_;
  AppState& state() { return *world_->state; }
  SpaceMapState& spaceMap() { return world_->spaceMap(); }

 protected slots:
  void initTestCase() {
    static QTemporaryDir config;  // nothing may reach the real settings location
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle("Fusion");
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }

  void cleanup() {
    world_.reset();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }
};
