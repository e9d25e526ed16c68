// The shared styles and texts: category and bucket looks with their fallbacks, byte counts,
// last-use phrases, owner summaries, counted nouns and which Finder sound is played.

#include <QLocale>
#include <QtTest>

#include <cstdlib>
#include <ctime>

#include "category_style.hpp"
#include "fake_platform.hpp"
#include "format.hpp"
#include "system_sound.hpp"

using velloran::BucketSpec;
using velloran::CategorySpec;
using velloran::Item;
using velloran::SystemColor;
using velloran::SystemSound;
namespace Format = velloran::Format;

namespace {

// Each item gets the given name and a path of /tmp/ plus its index, so items with the same name
// still have different paths. Only the names matter to the summaries.
std::vector<Item> named(const QStringList& names) {
  std::vector<Item> items;
  for (const QString& name : names) {
    Item item;
    item.name = name.toStdString();
    item.path = "/tmp/" + std::to_string(items.size());
    items.push_back(item);
  }
  return items;
}

}  // namespace

class StylesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Calendar phrases depend on the time zone and every text on the locale: pin both.
    qputenv("TZ", "UTC");
    // tzset makes the C library read the new TZ now; qputenv alone would leave time functions in
    // this process on the old zone.
    tzset();
    // The US English locale fixes the separators, such as the comma in 1,234,567.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  void categoryTableHoldsTheTenKeys() {
    const std::vector<std::tuple<std::string, std::string, SystemColor>> expected{
        {"user_cache", "square.stack.3d.up.fill", SystemColor::teal},
        {"system_cache", "gearshape.2.fill", SystemColor::cyan},
        {"logs", "doc.text.fill", SystemColor::orange},
        {"temp_files", "hourglass", SystemColor::mint},
        {"browser_data", "globe", SystemColor::blue},
        {"dev_tools", "hammer.fill", SystemColor::purple},
        {"app_remnant", "puzzlepiece.extension.fill", SystemColor::pink},
        {"build_artifact", "shippingbox.fill", SystemColor::green},
        {"installer", "arrow.down.circle.fill", SystemColor::brown},
        {"large_file", "externaldrive.fill", SystemColor::indigo},
    };
    // Equal sizes mean the table holds no key beyond the ten listed.
    QCOMPARE(CategorySpec::all().size(), expected.size());
    for (const auto& [key, symbol, color] : expected) {
      // A known key gives back itself with its symbol and colour; all() is keyed by the same
      // string, as the next check shows.
      QCOMPARE(CategorySpec::spec(key), (CategorySpec{key, symbol, color}));
      QCOMPARE(CategorySpec::all().at(key).key, key);
    }
  }

  void bucketTableHoldsTheTenKeys() {
    const std::vector<std::tuple<std::string, std::string, SystemColor>> expected{
        {"app_data", "shippingbox", SystemColor::teal},
        {"tool_caches", "hammer", SystemColor::purple},
        {"applications", "app.badge", SystemColor::blue},
        {"projects", "chevron.left.forwardslash.chevron.right", SystemColor::green},
        {"media", "photo", SystemColor::pink},
        {"documents", "doc.text", SystemColor::orange},
        {"downloads", "arrow.down.circle", SystemColor::brown},
        {"home_other", "house", SystemColor::gray},
        {"shared_library", "building.columns", SystemColor::cyan},
        {"other_users", "person.2", SystemColor::indigo},
    };
    QCOMPARE(BucketSpec::all().size(), expected.size());
    // A bucket spec holds only a symbol and a colour, with no key.
    for (const auto& [key, symbol, color] : expected) QCOMPARE(BucketSpec::spec(key), (BucketSpec{symbol, color}));
  }

  // Keys outside a table, including the other table's keys and other capitalisations.
  void keysOutsideATableFallBack() {
    // Matching is exact, so case, a trailing space, or a bucket key all miss. The category
    // fallback keeps the key asked for but gives the question-mark folder in gray.
    for (const std::string key : {"", "LOGS", "Logs", "logs ", "app_data", "unknown"}) {
      QCOMPARE(CategorySpec::spec(key), (CategorySpec{key, "questionmark.folder.fill", SystemColor::gray}));
    }
    for (const std::string key : {"", "logs", "user_cache", "Media", "unknown"}) {
      // The bucket fallback uses a different symbol from the category one and ignores category
      // keys.
      QCOMPARE(BucketSpec::spec(key), (BucketSpec{"questionmark.folder", SystemColor::gray}));
    }
  }

  // Units step by 1000. KB shows whole numbers, MB one decimal, GB and TB two, with trailing zeros
  // dropped. A tie rounds to even: 1,500 gives 2 KB, but 2,500 gives 2 KB too. 999,999 would round
  // to 1,000 KB, so it moves up to 1 MB. Zero reads "Zero KB", not "0 bytes".
  void byteCounts_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << "Zero KB";
    QTest::newRow("one") << quint64(1) << "1 byte";
    QTest::newRow("two") << quint64(2) << "2 bytes";
    QTest::newRow("999") << quint64(999) << "999 bytes";
    QTest::newRow("1,000") << quint64(1'000) << "1 KB";
    QTest::newRow("1,499") << quint64(1'499) << "1 KB";
    QTest::newRow("1,500 rounds up") << quint64(1'500) << "2 KB";
    QTest::newRow("2,500 ties to even") << quint64(2'500) << "2 KB";
    QTest::newRow("999,499") << quint64(999'499) << "999 KB";
    QTest::newRow("999,999 is a megabyte, not 1,000 KB") << quint64(999'999) << "1 MB";
    QTest::newRow("1,000,000") << quint64(1'000'000) << "1 MB";
    QTest::newRow("1,250,000") << quint64(1'250'000) << "1.2 MB";
    QTest::newRow("53,687,091") << quint64(53'687'091) << "53.7 MB";
    QTest::newRow("999,949,999") << quint64(999'949'999) << "999.9 MB";
    QTest::newRow("999,950,000") << quint64(999'950'000) << "1 GB";
    QTest::newRow("1,000,000,000") << quint64(1'000'000'000) << "1 GB";
    QTest::newRow("1,500,000,000") << quint64(1'500'000'000) << "1.5 GB";
    QTest::newRow("2,480,343,613") << quint64(2'480'343'613) << "2.48 GB";
    QTest::newRow("10,000,000,000") << quint64(10'000'000'000) << "10 GB";
    QTest::newRow("999,994,999,999") << quint64(999'994'999'999) << "999.99 GB";
    QTest::newRow("999,995,000,000") << quint64(999'995'000'000) << "1 TB";
    QTest::newRow("1,234,567,890,123") << quint64(1'234'567'890'123) << "1.23 TB";
    // The largest 64-bit value, 18,446,744,073,709,551,615, rounds to 18.45 in the next unit up,
    // EB.
    QTest::newRow("largest") << quint64(18'446'744'073'709'551'615ULL) << "18.45 EB";
  }

  void byteCounts() {
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(Format::fileSize(bytes), text);
  }

  void lastUsed_data() {
    // Anything under 86,400 seconds ago, or in the future, reads Today; 86,400 exactly is the
    // first "1 day ago".
    QTest::addColumn<qint64>("secondsAgo");  // negative: in the future
    QTest::addColumn<QString>("text");
    QTest::newRow("now") << qint64(0) << "Today";
    QTest::newRow("an hour ahead") << qint64(-3'600) << "Today";
    QTest::newRow("a year ahead") << qint64(-31'536'000) << "Today";
    QTest::newRow("23 hours") << qint64(23 * 3'600) << "Today";
    QTest::newRow("86,399 seconds") << qint64(86'399) << "Today";
    QTest::newRow("86,400 seconds") << qint64(86'400) << "1 day ago";
    QTest::newRow("3 days") << qint64(3 * 86'400) << "3 days ago";
    QTest::newRow("3 days and 5 hours") << qint64(3 * 86'400 + 5 * 3'600) << "3 days ago";
    // Ten days already reads as one week, and 400 days as one year: the phrase names the largest
    // whole unit.
    QTest::newRow("10 days") << qint64(10 * 86'400) << "1 week ago";
    QTest::newRow("2 months") << qint64(66 * 86'400) << "2 months ago";  // 10 April from 15 June
    QTest::newRow("400 days") << qint64(400 * 86'400) << "1 year ago";
  }

  void lastUsed() {
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, text);
    // A fixed clock keeps the rows from depending on when the test runs; the used moment is that
    // clock moved back by secondsAgo.
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    QCOMPARE(Format::lastUsed(now.addSecs(-secondsAgo), now), std::optional<QString>(text));
  }

  void lastUsedWithoutADateIsNothing() {
    const QDateTime clock = QDateTime::currentDateTime();
    // No date gives no phrase, and dateFromEpoch of no value passes the absence on.
    QCOMPARE(Format::lastUsed(std::nullopt, clock), std::nullopt);
    QCOMPARE(Format::lastUsed(Format::dateFromEpoch(std::nullopt), clock), std::nullopt);
    QCOMPARE(Format::dateFromEpoch(1'700'000'000)->toSecsSinceEpoch(), qint64(1'700'000'000));
    // The agent's epoch seconds, against the real clock.
    const auto now = static_cast<uint64_t>(clock.toSecsSinceEpoch());
    QCOMPARE(Format::lastUsed(Format::dateFromEpoch(now - 60), clock), std::optional<QString>("Today"));
    QCOMPARE(Format::lastUsed(Format::dateFromEpoch(now - 3 * 86'400 - 60), clock),
             std::optional<QString>("3 days ago"));
  }

  // Up to the limit every distinct name is listed. Above it the summary shows limit minus one
  // names and counts the remaining distinct names. With A to E and limit 3, that gives "A, B and 3
  // more". Duplicates count once and keep their first spelling, even when only canonically equal,
  // but case differs.
  void ownerSummaries_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    QTest::newRow("no items") << QStringList{} << 3 << "";
    QTest::newRow("one") << QStringList{"A"} << 3 << "A";
    QTest::newRow("duplicates") << QStringList{"A", "A", "B"} << 3 << "A and B";
    // A full list of three uses the serial comma; the "and N more" form has none.
    QTest::newRow("three at the limit") << QStringList{"A", "B", "C"} << 3 << "A, B, and C";
    QTest::newRow("four") << QStringList{"A", "B", "C", "D"} << 3 << "A, B and 2 more";
    QTest::newRow("five") << QStringList{"A", "B", "C", "D", "E"} << 3 << "A, B and 3 more";
    QTest::newRow("duplicates above the limit") << QStringList{"A", "B", "A", "C", "B", "D"} << 3 << "A, B and 2 more";
    QTest::newRow("canonically equal") << QStringList{composed, decomposed, "B"} << 3 << composed + " and B";
    QTest::newRow("case matters") << QStringList{"slack", "Slack"} << 3 << "slack and Slack";
    QTest::newRow("limit 2 at") << QStringList{"A", "B"} << 2 << "A and B";
    QTest::newRow("limit 2 above") << QStringList{"A", "B", "C"} << 2 << "A and 2 more";
    QTest::newRow("limit 1 at") << QStringList{"A", "A"} << 1 << "A";
    QTest::newRow("limit 1 above") << QStringList{"A", "B"} << 1 << "2 more";
    // Limit 0 acts as 1, so no name is shown and all three distinct names are counted.
    QTest::newRow("limit 0 counts as 1") << QStringList{"A", "B", "C"} << 0 << "3 more";
    QTest::newRow("negative limit counts as 1") << QStringList{"A"} << -5 << "A";
  }

  void ownerSummaries() {
    QFETCH(QStringList, names);
    QFETCH(int, limit);
    QFETCH(QString, text);
    QCOMPARE(Format::ownerSummary(named(names), limit), text);
  }

  void listsAndCounts() {
    // Lists join with "and", adding the serial comma from three names on. itemCount groups
    // thousands by the pinned locale.
    QCOMPARE(Format::list({}), QString());
    QCOMPARE(Format::list({"Slack"}), QString("Slack"));
    QCOMPARE(Format::list({"Slack", "Spotify"}), QString("Slack and Spotify"));
    QCOMPARE(Format::list({"Slack", "Spotify", "Zoom"}), QString("Slack, Spotify, and Zoom"));
    QCOMPARE(Format::itemCount(0), QString("0 items"));
    QCOMPARE(Format::itemCount(1), QString("1 item"));
    QCOMPARE(Format::itemCount(2), QString("2 items"));
    QCOMPARE(Format::itemCount(1234567), QString("1,234,567 items"));
    // The caller gives both forms; 1 takes the singular.
    QCOMPARE(Format::counted(1, "path", "paths"), QString("1 path"));
    QCOMPARE(Format::counted(12, "path", "paths"), QString("12 paths"));
  }

  void soundsComeFromTheFinderFolder() {
    const std::string folder =
        "/System/Library/Components/CoreAudio.component/Contents/SharedSupport/SystemSounds/finder/";
    // Each sound's path is the fixed folder plus its file name.
    QCOMPARE(SystemSound::movedToTrash.path(), folder + "move to trash.aif");
    QCOMPARE(SystemSound::trashEmptied.path(), folder + "empty trash.aif");
    // The two sounds must compare unequal; only == is used.
    QVERIFY(!(SystemSound::movedToTrash == SystemSound::trashEmptied));
  }

  // A loaded sound is kept and restarted on each call; the other sound is its own.
  void soundsLoadOnceAndRestart() {
    // ScopedSounds installs a fake backend for this slot that records loads and stop and play
    // calls.
    velloran_test::ScopedSounds sounds;
    sounds.backend->provideFinderSounds();
    SystemSound::movedToTrash.play();
    SystemSound::movedToTrash.play();
    SystemSound::trashEmptied.play();
    // Two plays of one sound load its file once; each sound loads its own file.
    QCOMPARE(sounds.backend->loads,
             (std::vector<std::string>{SystemSound::movedToTrash.path(), SystemSound::trashEmptied.path()}));
    // Every play stops the sound first and then starts it, so a repeat restarts from the
    // beginning.
    QCOMPARE(sounds.backend->log,
             (std::vector<std::string>{"stop move to trash.aif", "play move to trash.aif", "stop move to trash.aif",
                                       "play move to trash.aif", "stop empty trash.aif", "play empty trash.aif"}));
    QCOMPARE(sounds.backend->played(),
             (std::vector<std::string>{"move to trash.aif", "move to trash.aif", "empty trash.aif"}));
  }

  // A sound that does not load plays nothing and is tried again next time; once the file is
  // there it plays.
  void aMissingSoundIsSilentAndNotRemembered() {
    velloran_test::ScopedSounds sounds;
    SystemSound::trashEmptied.play();
    SystemSound::trashEmptied.play();
    // Before provideFinderSounds both loads fail: each call retries the load, and nothing is
    // stopped or played.
    QCOMPARE(sounds.backend->loads.size(), size_t(2));
    QVERIFY(sounds.backend->log.empty());
    // Once the files are there, the third call loads it and plays exactly once.
    sounds.backend->provideFinderSounds();
    SystemSound::trashEmptied.play();
    QCOMPARE(sounds.backend->played(), std::vector<std::string>{"empty trash.aif"});
  }

  // The platform's own player: on Linux the Finder folder does not exist, so every call
  // returns quietly.
  void thePlatformPlayerIsSilentWithoutTheFinderFolder() {
    // Passing nullptr selects the platform's player; the slot checks nothing and passes if both
    // calls return.
    SystemSound::useBackend(nullptr);
    SystemSound::movedToTrash.play();
    SystemSound::trashEmptied.play();
  }
};

// Supplies a main that runs these slots without a GUI application.
QTEST_GUILESS_MAIN(StylesTest)
#include "styles_test.moc"
