// The terms sheet: the gate that keeps "I Agree" closed until the end of the text has been in
// view, what accepting and declining write, the keys that must not dismiss it, and the text's
// own shape.

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "agreement_view.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "fake_platform.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran_test;

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// The sheet's text and its "I Agree" button.
QScrollArea* termsArea(const AgreementView& view) { return view.findChild<QScrollArea*>(QStringLiteral("termsArea")); }
QPushButton* agreeButton(const AgreementView& view) {
  return view.findChild<QPushButton*>(QStringLiteral("agreeButton"));
}

// Where the end-of-text marker would sit below the top of the visible area with the text
// scrolled back to its start.
int markerTopAtStart(AgreementView& view) {
  auto* marker = view.findChild<QWidget*>(QStringLiteral("endOfText"));
  QScrollArea* area = termsArea(view);
  return marker->mapTo(area->viewport(), QPoint(0, 0)).y() + area->verticalScrollBar()->value();
}

// Sends a key to whatever has the focus in the sheet, as typing does.
void press(AgreementView& view, Qt::Key key) {
  QWidget* target = view.focusWidget() ? view.focusWidget() : &view;
  QTest::keyClick(target, key);
}

}  // namespace

class AgreementViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<platform::Defaults> defaults_;
  FakeUrlOpener opener_;
  int agreed_ = 0;
  int quits_ = 0;

  std::unique_ptr<AgreementView> makeView() {
    auto view = std::make_unique<AgreementView>(
        *defaults_, [this] { ++agreed_; }, nullptr, opener_, [this] { ++quits_; });
    view->show();
    view->activateWindow();
    return view;
  }

  bool wroteNothing() const {
    return !defaults_->integer(key(DefaultKeys::agreedTermsVersion)) &&
           !defaults_->floatingPoint(key(DefaultKeys::agreedTermsDate));
  }

 private slots:
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    velloran_test::settingsIn(home_->path());
    defaults_ = std::make_unique<platform::Defaults>();
    opener_ = FakeUrlOpener();
    agreed_ = 0;
    quits_ = 0;
  }

  // Closed until the end is within 8 points of the visible bottom edge, then open for good:
  // "I Agree" is enabled and the hint to scroll gone.
  void gateOpensAtTheEndAndStaysOpen() {
    auto view = makeView();
    QScrollBar* bar = termsArea(*view)->verticalScrollBar();
    WAIT_FOR(bar->maximum() > 0);
    auto* hint = view->findChild<QWidget*>(QStringLiteral("scrollHint"));
    QVERIFY(!agreeButton(*view)->isEnabled());
    QVERIFY(hint->isVisible());

    const int visible = termsArea(*view)->viewport()->height();
    const int start = markerTopAtStart(*view);
    QVERIFY2(start > visible + 100, "the terms must not fit without scrolling");

    bar->setValue(start - visible - (AgreementView::kEndMargin + 1));  // one point too far off
    QCoreApplication::processEvents();
    QVERIFY(!agreeButton(*view)->isEnabled());

    bar->setValue(start - visible - AgreementView::kEndMargin);
    QVERIFY(agreeButton(*view)->isEnabled());
    QVERIFY(!hint->isVisible());

    bar->setValue(0);
    QCoreApplication::processEvents();
    QVERIFY(agreeButton(*view)->isEnabled());
    QVERIFY(!hint->isVisible());
    QVERIFY(wroteNothing());
    QCOMPARE(agreed_, 0);
  }

  // Return does nothing before the end; after it, Return accepts: version 3, then the date.
  void returnAcceptsOnlyAfterTheEnd() {
    auto view = makeView();
    QScrollBar* bar = termsArea(*view)->verticalScrollBar();
    WAIT_FOR(bar->maximum() > 0);
    press(*view, Qt::Key_Return);
    QVERIFY(wroteNothing());
    QCOMPARE(agreed_, 0);
    QCOMPARE(quits_, 0);
    agreeButton(*view)->click();  // a disabled button does not click either
    QVERIFY(wroteNothing());

    QSignalSpy changes(defaults_.get(), &platform::Defaults::valueChanged);
    bar->setValue(bar->maximum());
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    press(*view, Qt::Key_Return);
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QCOMPARE(agreed_, 1);
    QCOMPARE(quits_, 0);
    QCOMPARE(defaults_->integer(key(DefaultKeys::agreedTermsVersion)), std::optional<int64_t>(3));
    const std::optional<double> date = defaults_->floatingPoint(key(DefaultKeys::agreedTermsDate));
    QVERIFY(date && *date >= before - 0.001 && *date <= after + 0.001);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toString(), key(DefaultKeys::agreedTermsVersion));
    QCOMPARE(changes.at(1).at(0).toString(), key(DefaultKeys::agreedTermsDate));
  }

  // Neither Escape nor the window's close dismisses the sheet; neither writes anything.
  void escapeAndCloseDoNothing() {
    auto view = makeView();
    QSignalSpy finished(view.get(), &QDialog::finished);
    press(*view, Qt::Key_Escape);
    QVERIFY(!view->close());
    view->reject();
    QCoreApplication::processEvents();
    QVERIFY(view->isVisible());
    QCOMPARE(finished.size(), 0);
    QVERIFY(wroteNothing());
    QCOMPARE(agreed_, 0);
    QCOMPARE(quits_, 0);
  }

  // Declining quits and records nothing, also after the end has been reached.
  void disagreeQuitsWithoutWriting() {
    auto view = makeView();
    QScrollBar* bar = termsArea(*view)->verticalScrollBar();
    WAIT_FOR(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QSignalSpy changes(defaults_.get(), &platform::Defaults::valueChanged);
    view->findChild<QPushButton*>(QStringLiteral("disagreeButton"))->click();
    QCOMPARE(quits_, 1);
    QCOMPARE(agreed_, 0);
    QCOMPARE(changes.size(), 0);
    QVERIFY(wroteNothing());
    const QString written = home_->filePath("Velloran/Velloran.conf");  // where settingsIn() put them
    QVERIFY(!QFile::exists(written) || QSettings(written, QSettings::IniFormat).allKeys().isEmpty());
  }

  // "Open in browser" hands the web page of the terms to the opener, and that is all.
  void openInBrowser() {
    auto view = makeView();
    opener_.handled = false;  // no browser: nothing to report
    view->findChild<QPushButton*>(QStringLiteral("openInBrowserButton"))->click();
    QCOMPARE(opener_.opened, std::vector<std::string>{Agreement::kWebAddress});
    QVERIFY(QString::fromLatin1(Agreement::kWebAddress).startsWith("https://"));
    QVERIFY(QString::fromLatin1(Agreement::kWebAddress).endsWith("/terms.html"));
    QVERIFY(view->isVisible());
    QVERIFY(wroteNothing());
    QCOMPARE(quits_, 0);
  }

  // The text the sheet shows is the document, verbatim: a title in capitals, a version line
  // naming the version that acceptance records, then fifteen numbered sections in order.
  void termsTextShape() {
    auto view = makeView();
    const QString shown = view->findChild<QLabel*>(QStringLiteral("termsText"))->text();
    const QString terms = QString::fromUtf8(Agreement::termsText());
    QCOMPARE(shown, terms);
    const QStringList lines = terms.split('\n');
    QCOMPARE(lines.at(0), lines.at(0).toUpper());
    QVERIFY(
        lines.at(2).contains(QRegularExpression(QStringLiteral("^Version %1, \\w+ \\d{4}$").arg(Agreement::kVersion))));
    int next = 1;
    for (const QString& line : lines) {
      const auto m = QRegularExpression(QStringLiteral("^(\\d+)\\. \\S")).match(line);
      if (!m.hasMatch()) continue;
      QCOMPARE(m.captured(1).toInt(), next);
      ++next;
    }
    QCOMPARE(next, 16);
    const qsizetype bytes = terms.toUtf8().size();
    QVERIFY2(bytes > 8000 && bytes < 10000, qPrintable(QString::number(bytes)));
  }
};

int runAgreementViewTest(int argc, char** argv) {
  AgreementViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "agreement_view_test.moc"
