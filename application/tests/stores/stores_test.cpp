// The application's own files under a throw-away home: where they are, the whitelist and
// project-folder reading and writing rules, and the history file.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app_files.hpp"
#include "history_store.hpp"
#include "other_user.hpp"
#include "project_roots_store.hpp"
#include "whitelist_store.hpp"

using namespace velloran;
using Paths = std::vector<std::string>;

namespace {

// The first line that add and remove write. The expected file texts below are built from these, so
// they must match the stores byte for byte.
constexpr const char* kWhitelistHeader = "# Paths Velloran never scans or cleans. Managed from Settings.\n";
constexpr const char* kRootsHeader = "# Extra folders Velloran reads projects from. Managed from Settings.\n";

// Gives a marker instead of empty data when the file cannot be opened, so a missing file never
// compares equal to an expected empty text.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Creates the parent folders first, since a fresh home has no support folder. A failing QVERIFY
// inside this void helper returns only from the helper, though it still marks the slot failed.
void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A file replaced by a new one gets a new inode, so an equal number before and after shows the
// file was left in place. It gives 0 when stat fails.
ino_t inodeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// One freed cache item of 4096 bytes, with the tag ending its name and path, and a new id from
// newId each call. The default date has a fractional part, so round trips must keep it.
HistorySession session(const std::string& tag, double secondsSince2001 = 700000000.25) {
  return HistorySession{
      .id = HistorySession::newId(),
      .date = HistoryDate{secondsSince2001},
      .freedBytes = 4096,
      .permanent = false,
      .items = {HistoryItem{"Caches " + tag, "/Users/a/Library/Caches/" + tag, "User Caches", 4096}},
  };
}

}  // namespace

class StoresTest : public QObject {
  Q_OBJECT

 private:
  // Each init makes a new temporary folder; resetting the pointer drops the previous slot's folder
  // with its files.
  std::unique_ptr<QTemporaryDir> home_;

  QString support() const { return home_->path() + "/Library/Application Support/Velloran"; }

 private slots:
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    // Pointing HOME at the temporary folder moves every AppFiles path into it, as the first slot
    // checks against support().
    qputenv("HOME", home_->path().toUtf8());
  }

  void filesLiveInTheProductsSupportFolder() {
    QCOMPARE(AppFiles::supportDir(), support());
    QCOMPARE(AppFiles::historyFile(), support() + "/history.json");
    QCOMPARE(AppFiles::whitelistFile(), support() + "/whitelist.conf");
    QCOMPARE(AppFiles::projectRootsFile(), support() + "/roots.conf");
    QVERIFY(!QFileInfo::exists(support()));  // reads never create it
    // Loading from a missing file gives an empty list and still creates nothing, as the check
    // after it confirms.
    QVERIFY(WhitelistStore::load().empty());
    QVERIFY(HistoryStore::load().empty());
    QVERIFY(!QFileInfo::exists(support()));
  }

  // Each text is written to both files and read by both stores, so the two must trim, skip and
  // keep duplicates alike.
  void loadTrimsAndSkipsCommentsAndEmptyLines() {
    struct Case {
      QByteArray text;
      Paths entries;
    };
    // In the first case a line starting with '#' is skipped even with no space after it, and
    // surrounding spaces are trimmed from an entry. An empty file gives no entries.
    const std::vector<Case> cases = {
        {"# header\n\n  /Users/a/Projects  \n#/Users/a/old\n", {"/Users/a/Projects"}},
        // Tabs and every Unicode space separator are trimmed; a carriage return is not.
        {"\t/a\t\n\xc2\xa0/b\xe3\x80\x80\n/c\r\n", {"/a", "/b", "/c\r"}},
        // Duplicates stay; a comment after leading spaces is still a comment; no final line feed.
        {"/a\n   # note\n/a\n/d", {"/a", "/a", "/d"}},
        {"", {}},
    };
    for (const Case& c : cases) {
      writeAll(AppFiles::whitelistFile(), c.text);
      QCOMPARE(WhitelistStore::load(), c.entries);
      writeAll(AppFiles::projectRootsFile(), c.text);
      QCOMPARE(ProjectRootsStore::load(), c.entries);
    }
  }

  void addCreatesTheFolderAndWritesOnlyWhenNew() {
    // Adding to a missing file creates the folder and the file, with the header first and one
    // entry per line ending in a line feed.
    QVERIFY(WhitelistStore::add("/Users/a/Keep"));
    QCOMPARE(readAll(AppFiles::whitelistFile()), QByteArray(kWhitelistHeader) + "/Users/a/Keep\n");
    // A new entry goes after the existing ones, keeping the order of adds.
    WhitelistStore::add("/Users/a/Also");
    QCOMPARE(readAll(AppFiles::whitelistFile()), QByteArray(kWhitelistHeader) + "/Users/a/Keep\n/Users/a/Also\n");

    // Already present: the user's own file stays as it is, byte for byte.
    const QByteArray own = "# my list\n  /Users/a/Keep\n# more notes\n";
    writeAll(AppFiles::whitelistFile(), own);
    const ino_t before = inodeOf(AppFiles::whitelistFile());
    QVERIFY(WhitelistStore::add("/Users/a/Keep"));  // nothing to write is no failure
    QCOMPARE(readAll(AppFiles::whitelistFile()), own);
    // The same inode shows the store did not replace the file when it had nothing to add.
    QCOMPARE(inodeOf(AppFiles::whitelistFile()), before);

    // A path holding a line break would read back as two entries: refused, file untouched.
    const conf_file::Change split = WhitelistStore::add("/Users/a/two\nlines");
    QVERIFY(!split);
    QVERIFY2(split.failure.find("line break") != std::string::npos, split.failure.c_str());
    QCOMPARE(readAll(AppFiles::whitelistFile()), own);

    // The roots store writes its own header, not the whitelist's.
    ProjectRootsStore::add("/Volumes/Work/src");
    QCOMPARE(readAll(AppFiles::projectRootsFile()), QByteArray(kRootsHeader) + "/Volumes/Work/src\n");
  }

  void removeAlwaysRewrites() {
    writeAll(AppFiles::whitelistFile(), "# my list\n/a\n# note\n/b\n/a\n");
    // Removing an absent path still rewrites the file. The user's comments go, the store's header
    // replaces the first line, and both copies of /a stay.
    WhitelistStore::remove("/absent");
    QCOMPARE(readAll(AppFiles::whitelistFile()), QByteArray(kWhitelistHeader) + "/a\n/b\n/a\n");
    WhitelistStore::remove("/a");  // every copy
    QCOMPARE(readAll(AppFiles::whitelistFile()), QByteArray(kWhitelistHeader) + "/b\n");
    WhitelistStore::remove("/b");
    // With every entry removed the file is the header plus one empty line, which loads as no
    // entries.
    QCOMPARE(readAll(AppFiles::whitelistFile()), QByteArray(kWhitelistHeader) + "\n");
    QVERIFY(WhitelistStore::load().empty());

    ProjectRootsStore::add("/r1");
    ProjectRootsStore::add("/r2");
    // Removing a root keeps the others in their order.
    ProjectRootsStore::remove("/r1");
    QCOMPARE(readAll(AppFiles::projectRootsFile()), QByteArray(kRootsHeader) + "/r2\n");
    QCOMPARE(ProjectRootsStore::load(), Paths{"/r2"});
  }

  // A file that cannot be read or decoded has unknown entries; rewriting it would drop every
  // path the user protected, so add and remove leave it alone.
  void anUnreadableOrUndecodableFileIsLeftUntouched() {
    const QByteArray notUtf8 = "# list\n/Users/a/\xff\xfe Keep\n/Users/a/Other\n";
    // Both stores get the same undecodable text.
    writeAll(AppFiles::whitelistFile(), notUtf8);
    writeAll(AppFiles::projectRootsFile(), notUtf8);
    // One bad line makes load return nothing at all, not just the lines that decode.
    QVERIFY(WhitelistStore::load().empty());
    // Each refusal says so, in a sentence naming the file.
    const conf_file::Change added = WhitelistStore::add("/Users/a/New");
    const conf_file::Change removed = WhitelistStore::remove("/Users/a/Other");
    const std::string file = AppFiles::whitelistFile().toStdString();
    // Add and remove must both refuse, and each failure sentence must contain the whitelist file's
    // full path.
    for (const conf_file::Change& change : {added, removed}) {
      QVERIFY(!change);
      QVERIFY2(change.failure.find(file) != std::string::npos, change.failure.c_str());
    }
    QCOMPARE(readAll(AppFiles::whitelistFile()), notUtf8);
    // The roots store refuses both changes the same way and leaves its file byte for byte.
    QVERIFY(!ProjectRootsStore::add("/Users/a/New"));
    QVERIFY(!ProjectRootsStore::remove("/Users/a/Other"));
    QCOMPARE(readAll(AppFiles::projectRootsFile()), notUtf8);

    // A file its user cannot read, in a folder that user may write to: a rewrite would succeed.
    const QByteArray protectedList = QByteArray(kWhitelistHeader) + "/Users/a/Precious\n";
    writeAll(AppFiles::whitelistFile(), protectedList);
    // Encoded once for the POSIX calls below.
    const QByteArray path = QFile::encodeName(AppFiles::whitelistFile());
    // Root reads every file whatever its mode: as root, the step runs as the other user, who
    // owns the folder and the file.
    if (velloran_test::other_user::neededHere()) {
      // Walks up from the support folder and stops once the path leaves the temporary home. Each
      // folder is opened to others (0755) so the other user can reach the file.
      for (QString dir = support(); dir.startsWith(home_->path()); dir = QFileInfo(dir).absolutePath()) {
        ::chmod(QFile::encodeName(dir).constData(), 0755);
      }
      // The folder and the file go to the other user, so that user owns both and may write in the
      // folder.
      QVERIFY(::chown(QFile::encodeName(support()).constData(), velloran_test::other_user::kId,
                      velloran_test::other_user::kId) == 0);
      QVERIFY(::chown(path.constData(), velloran_test::other_user::kId, velloran_test::other_user::kId) == 0);
      // The temporary folder may lie where that user cannot go.
      if (const auto refusal =
              velloran_test::other_user::refusal(QFile::encodeName(support()).toStdString(), W_OK | X_OK)) {
        QSKIP(refusal->c_str());
      }
    }
    // Mode 0200 leaves the owner write-only. The file cannot be read, yet a rewrite in the
    // writable folder could succeed, which is the case the stores must refuse.
    QVERIFY(::chmod(path.constData(), 0200) == 0);
    // The lambda is true only when load gives nothing and both add and remove refuse.
    const bool loadedNothing = velloran_test::other_user::run([] {
      const bool empty = WhitelistStore::load().empty();
      const bool refused = !WhitelistStore::add("/Users/a/New") && !WhitelistStore::remove("/Users/a/Precious");
      return empty && refused;
    });
    QVERIFY(loadedNothing);
    ::chmod(path.constData(), 0600);
    QCOMPARE(readAll(AppFiles::whitelistFile()), protectedList);
    // Exactly the two conf files must remain; Hidden also lists dot-files, so a leftover hidden
    // temporary file would fail this.
    QCOMPARE(QDir(support()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"roots.conf", "whitelist.conf"}));  // no temporary file left behind
  }

  void historyIsNewestFirstAndKeepsAHundred() {
    std::vector<HistorySession> returned;
    // Appends sessions tagged 0 to 99; each append returns the whole stored list, newest first.
    for (int i = 0; i < 100; ++i) returned = HistoryStore::append(session(std::to_string(i)));
    QCOMPARE(returned.size(), size_t{100});
    // Newest first puts session "0" last.
    const std::string oldest = returned.back().id;
    const HistorySession newest = session("new");
    // The 101st append drops the oldest, so "0" is gone, "1" is now last and the list stays at
    // 100.
    returned = HistoryStore::append(newest);
    QCOMPARE(returned.size(), size_t{100});
    QVERIFY(returned.front() == newest);
    QCOMPARE(returned.back().items.at(0).name, std::string("Caches 1"));
    QVERIFY(std::none_of(returned.begin(), returned.end(), [&](const auto& s) { return s.id == oldest; }));
    // What append returned must equal what a later load reads from the file.
    QVERIFY(HistoryStore::load() == returned);
  }

  void historyFileFormatAndExactRoundTrip() {
    const HistorySession first = session("a", 727000000.123456789);
    HistorySession second = session("b", 727000001.5);
    second.permanent = true;
    // The largest 64-bit count must be kept as an integer; the text check below shows its digits
    // are written unrounded.
    second.freedBytes = UINT64_MAX;
    HistoryStore::append(first);
    const auto written = HistoryStore::append(second);
    QCOMPARE(HistoryStore::load(), written);
    // Index 1 is the first session appended, since the newest comes first. Its double date must
    // come back bit-exact.
    QCOMPARE(HistoryStore::load().at(1).date.secondsSince2001, 727000000.123456789);

    const QByteArray text = readAll(AppFiles::historyFile());
    QVERIFY(!text.contains('\n') && !text.contains(": "));  // compact
    const QJsonArray list = QJsonDocument::fromJson(text).array();
    QCOMPARE(list.size(), 2);
    const QJsonObject top = list.at(0).toObject();
    QStringList keys = top.keys();
    keys.sort();
    // Sessions carry exactly these five keys, nothing extra.
    QCOMPARE(keys, (QStringList{"date", "freedBytes", "id", "items", "permanent"}));
    // Ids are written as upper-case hex in 8-4-4-4-12 groups.
    QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                .match(top["id"].toString())
                .hasMatch());
    // top is the newest session, the second appended.
    QCOMPARE(top["date"].toDouble(), 727000001.5);
    QVERIFY(text.contains("\"freedBytes\":18446744073709551615"));
    const QJsonObject item = top["items"].toArray().at(0).toObject();
    keys = item.keys();
    keys.sort();
    // Each item carries exactly these four keys.
    QCOMPARE(keys, (QStringList{"category", "name", "path", "sizeBytes"}));

    // Seconds since 2001 are seconds since 1970 less 978,307,200.
    QCOMPARE(HistoryDate::fromSecondsSince1970(978307200.5).secondsSince2001, 0.5);
  }

  void damagedHistoryReadsAsEmptyAndIsReplacedAtTheNextAppend() {
    const QByteArray validItem = R"({"name":"n","path":"/p","category":"c","sizeBytes":1})";
    // The texts cover not JSON at all, an object instead of a list, a missing "permanent", an id
    // that is no UUID, a fractional byte count, and an item missing keys.
    const QByteArray damaged[] = {
        "not json",
        "{}",
        // One bad session spoils the file: a missing key, a bad UUID, a fractional byte count.
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1,"freedBytes":1,"permanent":false,"items":[]},)"
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1,"freedBytes":1,"items":[]}])",
        R"([{"id":"not-a-uuid","date":1,"freedBytes":1,"permanent":false,"items":[]}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1,"freedBytes":1.5,"permanent":false,"items":[]}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1,"freedBytes":1,"permanent":false,"items":[)" +
            validItem + R"(,{"name":"n"}]}])",
    };
    // Each damaged text loads as empty, and the next append replaces it. The returned list of one
    // session shows nothing of the damaged file was kept.
    for (const QByteArray& text : damaged) {
      writeAll(AppFiles::historyFile(), text);
      QVERIFY2(HistoryStore::load().empty(), text.constData());
      const HistorySession fresh = session("fresh");
      const auto list = HistoryStore::append(fresh);
      QCOMPARE(list.size(), size_t{1});
      QCOMPARE(HistoryStore::load(), list);
    }

    // A lower-case UUID and a whole-number date read fine; the id comes back upper-case.
    writeAll(AppFiles::historyFile(), R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","date":7,"freedBytes":1,)"
                                      R"("permanent":true,"items":[)" +
                                          validItem + "],\"extra\":1}]");
    const auto loaded = HistoryStore::load();
    QCOMPARE(loaded.size(), size_t{1});
    QCOMPARE(loaded[0].id, std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    // A whole-number date reads as 7.0 seconds.
    QCOMPARE(loaded[0].date.secondsSince2001, 7.0);
    QCOMPARE(loaded[0].items, (std::vector<HistoryItem>{{"n", "/p", "c", 1}}));
  }
};

// Supplies a main that runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(StoresTest)
#include "stores_test.moc"
