// "Never Clean This" in the state: the protected item leaves the results and the whitelist keeps
// it, or nothing changes and the user is told why.

#include <QByteArray>

#include "app_files.hpp"
#include "removal_fixture.hpp"
#include "whitelist_store.hpp"

class NeverCleanTest : public RemovalFixture {
  Q_OBJECT

 private slots:
  void neverCleanProtectsAndForgetsTheItem() {
    makeStateWith({"/c/a", "/f/x"});
    QVERIFY(!state_->neverClean(std::string(state_->categories()[0].items[0].path)));
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/c/a"});
    QCOMPARE(state_->protectedPaths(), std::vector<std::string>{"/c/a"});
    QCOMPARE(state_->selection(), Paths{"/f/x"});
    QCOMPARE(describe(state_->categories()), QString("user_cache:1:100|large_file:3:750"));

    // An item already protected is taken out all the same; the file holds it once.
    QVERIFY(!state_->neverClean(std::string(item("/c/a", 1, true).path)));
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/c/a"});
    QVERIFY(!state_->neverClean(std::string(state_->categories()[0].items[0].path)));
    QCOMPARE(describe(state_->categories()), QString("large_file:3:750"));
  }

  // A chosen item that holds the protected path would take it along at the next clean: it stays
  // in the results, unchosen; other chosen items stay chosen.
  void neverCleanUnchoosesAnItemHoldingThePath() {
    makeStateWith({"/c/a", "/f/x"});
    QVERIFY(!state_->neverClean(std::string("/c/a/keep/this")));
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/c/a/keep/this"});
    QCOMPARE(state_->selection(), Paths{"/f/x"});
    QCOMPARE(describe(state_->categories()), QString("user_cache:2:400|large_file:3:750"));
  }

  // The whitelist cannot always take the path: the item then stays, and the user is told why
  // rather than see it come back at the next scan.
  void neverCleanThatCannotBeStoredChangesNothing() {
    AppFiles::ensureSupportDir();
    const QByteArray notUtf8 = "# list\n/Users/a/\xff Keep\n";
    QVERIFY(AppFiles::writeAtomically(AppFiles::whitelistFile(), notUtf8));
    makeStateWith({"/c/a"});
    const auto refused = state_->neverClean(std::string(state_->categories()[0].items[0].path));
    QVERIFY(refused.has_value());
    QVERIFY2(refused->find(AppFiles::whitelistFile().toStdString()) != std::string::npos, refused->c_str());
    QCOMPARE(AppFiles::readWhole(AppFiles::whitelistFile()).bytes, notUtf8);
    QCOMPARE(state_->selection(), Paths{"/c/a"});
    QCOMPARE(describe(state_->categories()), QString("user_cache:2:400|large_file:3:750"));

    // A path holding a line break would read back as two entries.
    QVERIFY(AppFiles::writeAtomically(AppFiles::whitelistFile(), "# list\n"));
    std::vector<CategoryResult> results = sampleResults();
    results[0].items.push_back(item("/c/two\nlines", 5, true));
    results[0].totalBytes += 5;
    AppStateProbe::setCategories(*state_, results);
    const auto broken = state_->neverClean(std::string(results[0].items.back().path));
    QVERIFY(broken.has_value());
    QVERIFY2(broken->find("line break") != std::string::npos, broken->c_str());
    QVERIFY(WhitelistStore::load().empty());
    QCOMPARE(describe(state_->categories()), QString("user_cache:3:405|large_file:3:750"));
    QVERIFY(state_->protectedPaths().empty());
  }
};

int runNeverCleanTest(int argc, char** argv) {
  NeverCleanTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "never_clean_test.moc"
