// The UI kit: every symbol name the application uses has a drawing, symbols are tinted and
// keep their holes, colours and label styles follow the appearance, the type scale, the eliding
// label, the placeholder, the brand mark and the edge of a sheet in light and dark.

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include <set>

#include "brand_mark.hpp"
#include "category_style.hpp"
#include "drawn.hpp"
#include "kit.hpp"
#include "shown_text.hpp"
#include "style.hpp"
#include "symbols.hpp"
#include "typography.hpp"

using namespace velloran;
using namespace velloran::ui;

namespace {

// Every drawing the application's resources hold, by name, sorted (names beginning with "_"
// are the kit's own, such as the stand-in).
QStringList drawingNames() {
  Symbols::contains(QString());  // the kit registers its resources on first use
  QStringList names;
  QDirIterator it(QStringLiteral(":/symbols/"));
  while (it.hasNext()) {
    const QString name = QFileInfo(it.next()).completeBaseName();
    if (!name.startsWith(QLatin1Char('_'))) names << name;
  }
  names.sort();
  return names;
}

// The symbol as the kit draws it in `color`, in a transparent square of `side` points at this
// pixel ratio.
QImage drawn(const QString& name, int side, const QColor& color, qreal ratio = 1.0) {
  QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  Symbols::paint(painter, QRectF(0, 0, side, side), name, color);
  painter.end();
  return image;
}

// A system colour's name, for failure messages.
QString colorName(SystemColor color) {
  static const char* const kNames[] = {"red",  "orange", "yellow", "green", "mint",  "teal", "cyan",
                                       "blue", "indigo", "purple", "pink",  "brown", "gray"};
  return QString::fromLatin1(kNames[int(color)]);
}

// The symbols the windows and pages name: the sidebar, toolbar, review sheet, settings,
// onboarding, terms, history and every page of the overview, category, space map, explorer,
// development and uninstaller. Names written in the application's own sources next to a
// Symbols call are found by sourceSymbolNames() as they are added.
const QStringList kPageSymbols{"app.badge",
                               "arrow.clockwise",
                               "arrow.down",
                               "arrow.down.circle",
                               "arrow.down.circle.fill",
                               "arrow.forward",
                               "arrow.triangle.2.circlepath",
                               "arrow.up.arrow.down",
                               "arrow.uturn.backward",
                               "building.columns",
                               "chart.pie",
                               "checklist",
                               "checkmark.circle.fill",
                               "checkmark.seal",
                               "checkmark.seal.fill",
                               "checkmark.shield",
                               "chevron.down",
                               "chevron.left.forwardslash.chevron.right",
                               "chevron.right",
                               "clock.arrow.circlepath",
                               "doc.text",
                               "doc.text.fill",
                               "exclamationmark.circle",
                               "exclamationmark.triangle",
                               "exclamationmark.triangle.fill",
                               "externaldrive",
                               "externaldrive.fill",
                               "folder",
                               "folder.badge.questionmark",
                               "gearshape",
                               "gearshape.2.fill",
                               "globe",
                               "hammer",
                               "hammer.fill",
                               "hammer.slash",
                               "hourglass",
                               "house",
                               "info.circle",
                               "internaldrive",
                               "lock",
                               "lock.shield",
                               "magnifyingglass",
                               "minus.circle.fill",
                               "person.2",
                               "photo",
                               "puzzlepiece.extension.fill",
                               "questionmark.circle",
                               "questionmark.folder",
                               "questionmark.folder.fill",
                               "shippingbox",
                               "shippingbox.fill",
                               "sparkles",
                               "square.stack.3d.up.fill",
                               "trash",
                               "trash.circle.fill",
                               "xmark.bin"};

// Symbol names in the application's sources: dotted literals ("chevron.right") on lines that
// call into Symbols or build a symbol view, tile, label or placeholder, and any literal
// ("folder") given as the first argument of Symbols::icon/pixmap or a symbol view, label or tile.
QSet<QString> sourceSymbolNames() {
  QSet<QString> names;
  const QRegularExpression call(
      QStringLiteral(R"(Symbols::|SymbolView\(|SymbolTile\(|SymbolLabel\(|ContentUnavailableView\()"));
  const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re"));
  const QRegularExpression firstArgument(
      QStringLiteral(R"re((?:Symbols::icon|SymbolView|SymbolLabel|SymbolTile)\(\s*"([a-z][a-z0-9.]*)")re"));
  QDirIterator it(QStringLiteral(VELLORAN_APP_SOURCE_DIR), {"*.cpp", "*.hpp"}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(QLatin1String("/tests/"))) continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
      if (!line.contains(call)) continue;
      for (const auto* pattern : {&literal, &firstArgument}) {
        auto matches = pattern->globalMatch(line);
        while (matches.hasNext()) names.insert(matches.next().captured(1));
      }
    }
  }
  return names;
}

int opaquePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  return count;
}

bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` laid on `under` with its alpha, as the screen shows it.
QColor over(QColor top, QColor under) {
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a), top.greenF() * a + under.greenF() * (1 - a),
                          top.blueF() * a + under.blueF() * (1 - a));
}

QString shotsDir() {
  QDir().mkpath(QStringLiteral(VELLORAN_UI_SHOTS_DIR));
  return QStringLiteral(VELLORAN_UI_SHOTS_DIR);
}

const char* themeName(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

}  // namespace

class UiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QApplication::setStyle("Fusion");
    QApplication::setPalette(palette(Theme::light));
  }
  void cleanup() { QApplication::setPalette(palette(Theme::light)); }

  void everyUsedSymbolHasADrawing() {
    QSet<QString> used(kPageSymbols.begin(), kPageSymbols.end());
    for (const auto& [key, spec] : CategorySpec::all()) used.insert(QString::fromStdString(spec.symbol));
    for (const auto& [key, spec] : BucketSpec::all()) used.insert(QString::fromStdString(spec.symbol));
    used.insert(QString::fromStdString(CategorySpec::spec("no such key").symbol));
    used.insert(QString::fromStdString(BucketSpec::spec("no such key").symbol));
    used.unite(sourceSymbolNames());
    QStringList missing;
    for (const QString& name : used)
      if (!Symbols::contains(name)) missing << name;
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable("no drawing for: " + missing.join(", ")));
  }

  // Each drawing renders something, inside its square; an unknown name renders the visible
  // stand-in rather than nothing.
  void everyDrawingRendersAndUnknownNamesShowAStandIn() {
    const QStringList names = drawingNames();
    QVERIFY(names.size() >= kPageSymbols.size());
    QVERIFY(!names.contains("_fallback"));
    for (const QString& name : names) {
      const QImage image = drawn(name, 24, Qt::black);
      QCOMPARE(image.size(), QSize(24, 24));
      QVERIFY2(opaquePixels(image) > 20, qPrintable(name));
    }
    QVERIFY(!Symbols::contains("no.such.symbol"));
    QVERIFY(!Symbols::contains(""));
    QVERIFY(!Symbols::contains("../symbols/folder"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no drawing for the symbol \"no.such.symbol\""));
    const QImage standIn = drawn("no.such.symbol", 24, Qt::black);
    QVERIFY(opaquePixels(standIn) > 20);
    QVERIFY(standIn != drawn("folder", 24, Qt::black));
  }

  // A symbol is drawn in exactly the colour asked for, and the white parts of a filled symbol
  // are holes (the check mark of a filled circle shows what is behind it).
  void symbolsAreTintedAndKeepTheirHoles() {
    const QColor red(255, 59, 48);
    const QImage filled = drawn("checkmark.circle.fill", 48, red);
    int solid = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const QColor c = QColor::fromRgba(filled.pixel(x, y));
        if (c.alpha() == 255) {
          ++solid;
          QVERIFY(near(c, red, 1));
        }
      }
    QVERIFY(solid > 48 * 48 / 3);
    // On the check mark's stroke (10.6, 15.6 in a 24-point square), inside the circle.
    QCOMPARE(qAlpha(filled.pixel(21, 31)), 0);

    // At a pixel ratio of 2 the symbol is drawn with twice the pixels each way for the same
    // size in points, not enlarged from the small one.
    const QImage sharp = drawn("folder", 16, Qt::black, 2.0);
    QCOMPARE(sharp.size(), QSize(32, 32));
    QVERIFY(opaquePixels(sharp) > 3 * opaquePixels(drawn("folder", 16, Qt::black)));

    // An icon without its own colour takes the palette's text colour when it is drawn.
    QApplication::setPalette(palette(Theme::dark));
    const QImage light = Symbols::icon("house").pixmap(24).toImage();
    bool whiteish = false;
    for (int y = 0; y < 24 && !whiteish; ++y)
      for (int x = 0; x < 24 && !whiteish; ++x)
        whiteish = qAlpha(light.pixel(x, y)) > 100 && QColor::fromRgba(light.pixel(x, y)).lightness() > 200;
    QVERIFY(whiteish);
  }

  void systemColoursFollowTheAppearance() {
    const QPalette light = palette(Theme::light);
    const QPalette dark = palette(Theme::dark);
    QCOMPARE(themeOf(light), Theme::light);
    QCOMPARE(themeOf(dark), Theme::dark);
    std::set<QRgb> lightShades;
    for (int c = int(SystemColor::red); c <= int(SystemColor::gray); ++c) {
      const auto color = SystemColor(c);
      QVERIFY2(systemColor(color, light) != systemColor(color, dark), qPrintable(colorName(color)));
      QCOMPARE(systemColor(color, Theme::dark), systemColor(color, dark));
      lightShades.insert(systemColor(color, light).rgb());
    }
    QCOMPARE(lightShades.size(), size_t(13));  // thirteen distinct colours
    QApplication::setPalette(dark);
    QCOMPARE(themeOf(QGuiApplication::palette()), Theme::dark);
  }

  void labelStylesFadeInOrderAndFollowThePalette() {
    for (const Theme theme : {Theme::light, Theme::dark}) {
      const QPalette p = palette(theme);
      const int ink = theme == Theme::dark ? 255 : 0;
      int previous = 256;
      for (const auto style :
           {LabelStyle::primary, LabelStyle::secondary, LabelStyle::tertiary, LabelStyle::quaternary}) {
        const QColor c = labelColor(style, p);
        QCOMPARE(c.red(), ink);
        QVERIFY(c.alpha() < previous);
        previous = c.alpha();
      }
    }

    QWidget window;  // a page: its labels hear of the new palette themselves
    auto* label = new QLabel("Secondary", &window);
    QLabel warning("Orange");  // a window of its own hears of it through its own palette
    setLabelStyle(label, LabelStyle::secondary);
    setTextColor(&warning, SystemColor::orange);
    QCOMPARE(label->palette().color(QPalette::WindowText), labelColor(LabelStyle::secondary, palette(Theme::light)));
    QCOMPARE(warning.palette().color(QPalette::WindowText), textColor(SystemColor::orange, palette(Theme::light)));
    // The appearance changes while the windows are up; the news arrives as posted events.
    window.show();
    warning.show();
    QApplication::setPalette(palette(Theme::dark));
    QCoreApplication::processEvents();
    QCOMPARE(label->palette().color(QPalette::WindowText), labelColor(LabelStyle::secondary, palette(Theme::dark)));
    QCOMPARE(warning.palette().color(QPalette::WindowText), textColor(SystemColor::orange, palette(Theme::dark)));
    // The rest of the palette still comes from the application's.
    QCOMPARE(label->palette().color(QPalette::Window), palette(Theme::dark).color(QPalette::Window));
    // A second style replaces the first.
    setLabelStyle(label, LabelStyle::tertiary);
    QApplication::setPalette(palette(Theme::light));
    QCoreApplication::processEvents();
    QCOMPARE(label->palette().color(QPalette::WindowText), labelColor(LabelStyle::tertiary, palette(Theme::light)));
  }

  void typeScale_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("weight");
    QTest::newRow("title 2") << int(TextStyle::title2) << 17 << int(QFont::Normal);
    QTest::newRow("title 3") << int(TextStyle::title3) << 15 << int(QFont::Normal);
    QTest::newRow("headline") << int(TextStyle::headline) << 13 << int(QFont::DemiBold);
    QTest::newRow("body") << int(TextStyle::body) << 13 << int(QFont::Normal);
    QTest::newRow("callout") << int(TextStyle::callout) << 12 << int(QFont::Normal);
    QTest::newRow("caption") << int(TextStyle::caption) << 10 << int(QFont::Normal);
    QTest::newRow("caption 2") << int(TextStyle::caption2) << 10 << int(QFont::Normal);
  }

  void typeScale() {
    QFETCH(int, style);
    QFETCH(int, pixels);
    QFETCH(int, weight);
    const QFont f = font(TextStyle(style));
    QCOMPARE(f.pixelSize(), pixels);
    QCOMPARE(int(f.weight()), weight);
    QCOMPARE(font(TextStyle(style), QFont::Medium).weight(), QFont::Medium);
    QCOMPARE(f.family(), QApplication::font().family());
  }

  void elidedLabelShortensInTheMiddle() {
    const QString path = "/Users/someone/Library/Developer/Xcode/DerivedData/Project-abcdefghijklmnop/Build";
    ElidedLabel label(path);
    label.resize(label.sizeHint());
    QVERIFY(!label.isElided());
    QCOMPARE(label.displayedText(), path);
    QVERIFY(label.minimumSizeHint().width() < 30);

    label.resize(160, label.sizeHint().height());
    QVERIFY(label.isElided());
    const QString shown = label.displayedText();
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.startsWith("/Users"));
    QVERIFY(shown.endsWith("Build"));
    QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= 160);

    label.setElideMode(Qt::ElideRight);
    QVERIFY(label.displayedText().startsWith("/Users/someone"));
    label.setText("short");
    QVERIFY(!label.isElided());
  }

  // Every text of the kit on every background it is drawn on stands 4.5:1 apart, in both
  // appearances; the edges of controls, symbols on a selected row and focus rings 3:1.
  void textAndControlContrast_data() {
    QTest::addColumn<int>("theme");
    QTest::addColumn<QString>("what");
    for (const Theme theme : {Theme::light, Theme::dark}) {
      const char* t = theme == Theme::dark ? "dark" : "light";
      for (const char* what :
           {"primary", "secondary", "tertiary", "link", "button text", "hover text", "selected text", "placeholder",
            "system colours as text", "prominent buttons", "check box edge", "switch track",
            "category symbols on the selection", "focus ring", "focus ring on rows", "focus ring on prominent buttons"})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(t, what))) << int(theme) << QString::fromLatin1(what);
    }
  }

  void textAndControlContrast() {
    QFETCH(int, theme);
    QFETCH(QString, what);
    const QPalette p = palette(Theme(theme));
    const std::vector<QColor> backgrounds = textBackgrounds(p);
    QStringList faults;
    const auto expect = [&](const QString& name, const QColor& fg, const std::vector<QColor>& on, double ratio) {
      for (const QColor& bg : on) {
        const double r = contrastRatio(fg, bg);
        if (r < ratio)
          faults << QStringLiteral("%1 %2 on %3: %4").arg(name, fg.name(QColor::HexArgb), bg.name()).arg(r, 0, 'f', 2);
      }
    };
    if (what == "primary") expect(what, labelColor(LabelStyle::primary, p), backgrounds, kTextContrast);
    if (what == "secondary") expect(what, labelColor(LabelStyle::secondary, p), backgrounds, kTextContrast);
    if (what == "tertiary") expect(what, labelColor(LabelStyle::tertiary, p), backgrounds, kTextContrast);
    if (what == "link") expect(what, p.color(QPalette::Link), backgrounds, kTextContrast);
    if (what == "button text") expect(what, p.color(QPalette::ButtonText), {p.color(QPalette::Button)}, kTextContrast);
    if (what == "hover text")
      expect(what, p.color(QPalette::ToolTipText), {p.color(QPalette::ToolTipBase)}, kTextContrast);
    if (what == "selected text")
      expect(what, p.color(QPalette::HighlightedText), {p.color(QPalette::Highlight)}, kTextContrast);
    if (what == "placeholder")
      expect(what, p.color(QPalette::PlaceholderText), {p.color(QPalette::Base)}, kTextContrast);
    if (what == "system colours as text") {
      for (int c = int(SystemColor::red); c <= int(SystemColor::gray); ++c)
        expect(colorName(SystemColor(c)), textColor(SystemColor(c), p), backgrounds, kTextContrast);
    }
    if (what == "prominent buttons") {
      for (const SystemColor c : {SystemColor::blue, SystemColor::red})
        expect(colorName(c), QColor(Qt::white), {prominentFill(c, p)}, kTextContrast);
    }
    if (what == "check box edge")
      expect(what, checkBoxEdge(p),
             {p.color(QPalette::Base), p.color(QPalette::AlternateBase), p.color(QPalette::Window)}, kControlContrast);
    if (what == "switch track")  // an unchecked switch is a tertiary track on the window
      expect(what, labelColor(LabelStyle::tertiary, p), {p.color(QPalette::Window)}, kControlContrast);
    if (what == "category symbols on the selection") {  // a selected sidebar row
      std::set<SystemColor> colors{CategorySpec::spec("no such key").color};
      for (const auto& [key, spec] : CategorySpec::all()) colors.insert(spec.color);
      for (const SystemColor c : colors)
        expect(colorName(c), symbolOnSelection(c, p), {p.color(QPalette::Highlight)}, kControlContrast);
    }
    if (what == "focus ring") expect(what, focusRingColor(p), controlBackgrounds(p), kControlContrast);
    if (what == "focus ring on rows") {  // around a row tinted with the accent
      QColor tint = p.color(QPalette::Highlight);
      tint.setAlphaF(0.14f);
      for (const QColor& row : {p.color(QPalette::Base), p.color(QPalette::AlternateBase), p.color(QPalette::Window)}) {
        const double a = tint.alphaF();
        const QColor tinted = QColor::fromRgbF(static_cast<float>(tint.redF() * a + row.redF() * (1 - a)),
                                               static_cast<float>(tint.greenF() * a + row.greenF() * (1 - a)),
                                               static_cast<float>(tint.blueF() * a + row.blueF() * (1 - a)));
        expect(what, focusRingColor(p), {row, tinted}, kControlContrast);
      }
    }
    if (what == "focus ring on prominent buttons") {
      for (const SystemColor c : {SystemColor::blue, SystemColor::red}) {
        const QColor fill = prominentFill(c, p);
        std::vector<QColor> beside = controlBackgrounds(p);
        beside.push_back(fill);
        expect(colorName(c), focusRingColor(p, fill), beside, kControlContrast);
      }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  // A prominent button's look: white text on the deepened colour; disabled, a plain face that
  // a glance tells apart; and it follows the appearance.
  void prominentButtons() {
    for (const Theme theme : {Theme::light, Theme::dark}) {
      QApplication::setPalette(palette(theme));
      QWidget window;
      auto* row = new QHBoxLayout(&window);
      auto* on = new QPushButton("Uninstall 2 Apps", &window);
      auto* off = new QPushButton("Uninstall 2 Apps", &window);
      for (QPushButton* b : {on, off}) {
        makeProminent(b, SystemColor::red);
        row->addWidget(b);
      }
      auto* blue = new QPushButton("Clean 1.5 GB…", &window);
      makeProminent(blue, SystemColor::blue);
      row->addWidget(blue);
      off->setEnabled(false);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      // The face of each, sampled at its middle left, clear of the text.
      const auto face = [](QPushButton* b) { return b->grab().toImage().pixelColor(6, b->height() / 2); };
      const QColor fill = prominentFill(SystemColor::red, QApplication::palette());
      QVERIFY2(contrastRatio(face(on), fill) < 1.1, qPrintable(face(on).name()));
      QVERIFY2(contrastRatio(face(off), fill) > 1.8, qPrintable(face(off).name()));
      // With the keyboard's focus, a ring at its edge stands out from its colour and from the
      // window around it.
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      for (const auto& [button, color] : {std::pair(on, SystemColor::red), std::pair(blue, SystemColor::blue)}) {
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        const QColor ring = button->grab().toImage().pixelColor(1, button->height() / 2);
        for (const QColor& beside :
             {prominentFill(color, QApplication::palette()), QApplication::palette().color(QPalette::Window)})
          QVERIFY2(contrastRatio(ring, beside) >= kControlContrast,
                   qPrintable(QStringLiteral("%1 beside %2").arg(ring.name(), beside.name())));
      }
    }
    // Made in one appearance, shown in the other: the colour follows, on its own as inside a
    // window.
    QApplication::setPalette(palette(Theme::light));
    QPushButton button("Delete Permanently");
    makeProminent(&button, SystemColor::red);
    QWidget sheet;
    auto* inside = new QPushButton("Delete Permanently", &sheet);
    makeProminent(inside, SystemColor::red);
    sheet.show();
    QApplication::setPalette(palette(Theme::dark));
    const QString dark = prominentFill(SystemColor::red, palette(Theme::dark)).name();
    QTRY_VERIFY(button.styleSheet().contains(dark) && inside->styleSheet().contains(dark));
  }

  // An unchecked box shows its edge in both appearances, and a checked box its accent.
  void checkBoxesShow() {
    for (const Theme theme : {Theme::light, Theme::dark}) {
      const QPalette p = palette(theme);
      for (const bool checked : {false, true}) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(p.color(QPalette::Base));
        QPainter painter(&image);
        paintCheckBox(painter, QRectF(5, 5, 14, 14), checked, true, p);
        painter.end();
        double strongest = 1;
        for (int x = 0; x < 24; ++x)
          strongest = std::max(strongest, contrastRatio(image.pixelColor(x, 12), p.color(QPalette::Base)));
        QVERIFY2(strongest >= kControlContrast, qPrintable(QString::number(strongest)));
      }
    }
  }

  // A sheet shows its edge against a page of the window colour or the content colour in both
  // appearances, drawn over what fills it, also over a child made after the edge, and it takes
  // no clicks from what lies under it.
  void sheetEdgeShows() {
    for (const Theme theme : {Theme::light, Theme::dark}) {
      const QPalette p = palette(theme);
      QWidget sheet;
      sheet.setPalette(p);
      sheet.resize(200, 120);
      const auto filler = [&sheet] {
        auto* fill = new QPushButton(&sheet);  // a child that paints its whole rectangle
        fill->setFlat(true);
        fill->setAutoFillBackground(true);
        fill->setGeometry(sheet.rect());
        return fill;
      };
      filler();
      new SheetEdge(&sheet);
      QPushButton* later = filler();
      sheet.resize(240, 150);
      later->setGeometry(sheet.rect());
      const QImage image = sheet.grab().toImage();
      const QSize size = image.size() / image.devicePixelRatio();
      QCOMPARE(size, QSize(240, 150));
      const qreal dpr = image.devicePixelRatio();
      const auto at = [&](int x, int y) { return image.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
      const QColor inside = at(120, 75);
      for (const QPoint edge : {QPoint(0, 75), QPoint(239, 75), QPoint(120, 0), QPoint(120, 149)}) {
        for (const QColor& page : {p.color(QPalette::Window), p.color(QPalette::Base), inside}) {
          const double ratio = contrastRatio(at(edge.x(), edge.y()), page);
          QVERIFY2(ratio >= 1.5, qPrintable(QStringLiteral("%1 at (%2, %3) against %4: %5")
                                                .arg(theme == Theme::dark ? "dark" : "light")
                                                .arg(edge.x())
                                                .arg(edge.y())
                                                .arg(page.name())
                                                .arg(ratio)));
        }
      }
      QCOMPARE(sheet.childAt(1, 75), later);
    }
  }

  // Nothing of a line of text is cut at its bottom: underscores show whole.
  void elidedLabelKeepsWhatHangsBelowTheLine() {
    const QString text = QStringLiteral("_cacache__________");
    for (const TextStyle style : {TextStyle::caption, TextStyle::callout, TextStyle::body}) {
      ElidedLabel label(text);
      setTextStyle(&label, style);
      label.resize(label.sizeHint());
      QImage shown = label.grab().toImage();
      // The same text drawn with room to spare.
      QImage whole(shown.width(), shown.height() * 3, QImage::Format_ARGB32);
      whole.fill(label.palette().color(QPalette::Window));
      {
        QPainter p(&whole);
        p.setFont(label.font());
        p.setPen(label.palette().color(QPalette::WindowText));
        p.drawText(QPoint(0, shown.height() + label.fontMetrics().ascent()), text);
      }
      const auto ink = [](const QImage& image, const QColor& paper) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x)
            if (contrastRatio(image.pixelColor(x, y), paper) > 2) ++n;
        return n;
      };
      const QColor paper = label.palette().color(QPalette::Window);
      const int expected = ink(whole, paper);
      QVERIFY(expected > 0);
      QVERIFY2(ink(shown, paper) >= expected * 9 / 10,
               qPrintable(QStringLiteral("%1 of %2").arg(ink(shown, paper)).arg(expected)));
    }
  }

  void elidedLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("widthInChars");  // of "x"
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("elided");
    QTest::newRow("fits on one line") << "npm cache" << 40 << 2 << 1 << false;
    QTest::newRow("wraps onto two") << "Package caches and build indexes are re-downloaded" << 30 << 2 << 2 << false;
    QTest::newRow("ends in an ellipsis") << "Package caches and build indexes are re-downloaded or rebuilt on demand"
                                         << 20 << 2 << 2 << true;
    QTest::newRow("one line allowed") << "Package caches and build indexes" << 12 << 1 << 1 << true;
    QTest::newRow("a word longer than the line")
        << "Pixel_Tablet_Landscape_API_35_Google_Play_Store_arm64" << 20 << 2 << 2 << true;
    QTest::newRow("empty") << "" << 20 << 2 << 0 << false;
  }

  void elidedLines() {
    QFETCH(QString, text);
    QFETCH(int, widthInChars);
    QFETCH(int, maxLines);
    QFETCH(int, lines);
    QFETCH(bool, elided);
    const QFont f = font(TextStyle::callout);
    const QFontMetrics metrics(f);
    const int width = metrics.horizontalAdvance(QString(widthInChars, QLatin1Char('x')));
    const ElidedLines out = ui::elidedLines(text, f, {width}, maxLines);
    QCOMPARE(out.lines.size(), lines);
    QCOMPARE(out.elided, elided);
    for (const QString& line : out.lines) QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
    if (elided) QVERIFY(out.lines.last().endsWith(QChar(0x2026)));
    if (!elided) QCOMPARE(out.lines.join(QLatin1Char(' ')).simplified(), text.simplified());
  }

  // A name a confirmation shows: short stretches stay whole, a long stretch without a space
  // may part between any two of its characters (never inside an accented letter or an emoji),
  // and the name comes back as typed without its break opportunities. "|" stands for a break.
  void wholeName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const auto everywhere = [](const QString& stretch) {
      QStringList characters;
      for (const QChar c : stretch) characters << QString(c);
      return characters.join(QLatin1Char('|'));
    };
    QTest::newRow("short") << "Projects"
                           << "Projects";
    QTest::newRow("short words") << "the emulator \u201CPixel_8_API_34\u201D"
                                 << "the emulator \u201CPixel_8_API_34\u201D";
    QTest::newRow("twenty characters") << "com.example.cache.ab"
                                       << "com.example.cache.ab";
    QTest::newRow("long identifier") << "com.example.extra.long" << everywhere("com.example.extra.long");
    QTest::newRow("only the long stretch") << "Some Vendor/VeryLongFolderNameNoSpace x"
                                           << "Some " + everywhere("Vendor/VeryLongFolderNameNoSpace") + " x";
    QTest::newRow("accents and emoji stay whole")
        << QString("caf\u00E9-e\u0301t\u00E9-\U0001F600-long-name")
        << QString("c|a|f|\u00E9|-|e\u0301|t|\u00E9|-|\U0001F600|-|l|o|n|g|-|n|a|m|e");
    QTest::newRow("empty") << ""
                           << "";
  }

  void wholeName() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    const QString out = ui::wholeName(name);
    QCOMPARE(QString(out).replace(QChar(0x200B), QLatin1Char('|')), shown);
    QCOMPARE(velloran_test::withoutBreaks(out), name);
  }

  // A name that looks like markup stays text in a hover text (which reads markup where it
  // sees some) and in a symbol's label; other hover texts are handed over as they are.
  void namesWithMarkupStayText() {
    for (const QString& name : {QString("a<br>b"), QString("<i></i>report<!-- and the rest"), QString("1 < 2 & 3")}) {
      const QString tip = ui::plainToolTip(name);
      QTextDocument shown;
      if (Qt::mightBeRichText(tip)) {
        shown.setHtml(tip);
      } else {
        shown.setPlainText(tip);
      }
      QCOMPARE(shown.toPlainText(), name);
      SymbolLabel label(QStringLiteral("exclamationmark.triangle"), name);
      QVERIFY(!velloran_test::showsAsMarkup(label.label()));
      QCOMPARE(velloran_test::shownText(label.label()), name);
    }
    QCOMPARE(ui::plainToolTip("Reveal in Finder"), QString("Reveal in Finder"));
  }

  // The sort indicator points up while the rows go smallest first, down while largest first.
  void sortChevronsFollowTheOrder() {
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"Name", "Size"});
    QTableView table;
    table.setModel(&model);
    table.resize(400, 200);
    QHeaderView* header = table.horizontalHeader();
    header->setSortIndicatorShown(true);
    useSortChevrons(header);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The width of the chevron's ink on each row, at the section's trailing end where it sits.
    const auto shape = [&](Qt::SortOrder order) {
      header->setSortIndicator(1, order);
      const QImage image = header->grab().toImage();
      const int right = header->sectionPosition(1) + header->sectionSize(1) - 3;
      const QColor face = image.pixelColor(right - 20, 3);
      std::vector<int> rows;
      for (int y = 3; y < image.height() - 3; ++y) {
        int n = 0;
        for (int x = right - 18; x < right; ++x)
          if (contrastRatio(image.pixelColor(x, y), face) > 1.6) ++n;
        if (n > 0) rows.push_back(n);
      }
      return rows;
    };
    const std::vector<int> up = shape(Qt::AscendingOrder);
    const std::vector<int> down = shape(Qt::DescendingOrder);
    QVERIFY(up.size() >= 3 && down.size() >= 3);
    QVERIFY2(up.front() < up.back(), "ascending: narrow at the top");
    QVERIFY2(down.front() > down.back(), "descending: narrow at the bottom");
  }

  // The placeholder's description is centred under its title and shows whole.
  void placeholderCentresItsDescription() {
    ContentUnavailableView view("All clean here", "checkmark.seal",
                                "Everything in this category has been cleaned or nothing was found.");
    view.resize(900, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<QLabel*> labels = view.findChildren<QLabel*>();
    QLabel* title = labels.at(0);
    QLabel* description = labels.at(1);
    QVERIFY(description->width() <= 420);
    QVERIFY(std::abs(description->geometry().center().x() - title->geometry().center().x()) <= 2);
    QVERIFY(std::abs(description->geometry().center().x() - view.width() / 2) <= 2);
    QVERIFY(description->height() >= description->heightForWidth(description->width()));
    // Narrower than its cap: it wraps to the room there is, still whole.
    view.resize(300, 500);
    QCoreApplication::processEvents();
    QVERIFY(description->width() <= 300);
    QVERIFY(description->height() >= description->heightForWidth(description->width()));
  }

  void placeholderShowsTitleDescriptionAndActions() {
    ContentUnavailableView view("Nothing cleaned yet", "clock.arrow.circlepath");
    view.resize(500, 360);
    view.show();
    QCOMPARE(velloran_test::labelText(&view, "placeholderTitle"), QString("Nothing cleaned yet"));
    QVERIFY(velloran_test::drawsSymbol(view.findChild<SymbolView*>("placeholderSymbol"), "clock.arrow.circlepath"));
    auto* description = view.findChildren<QLabel*>().at(1);
    QVERIFY(!description->isVisible());  // no description, no empty line
    QVERIFY(view.findChildren<QPushButton*>().isEmpty());

    view.setDescription("Scan to see where your reclaimable space goes.");
    QVERIFY(description->isVisible());
    QPushButton* scan = view.addAction("Scan Now");
    QVERIFY(scan->isVisible());
    QSignalSpy clicked(scan, &QPushButton::clicked);
    scan->click();
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!view.grab().toImage().isNull());
  }

  void symbolTilesAndLabelsDraw() {
    SymbolTile tile("hammer.fill", SystemColor::purple, 28, 7, 15);
    QCOMPARE(tile.size(), QSize(28, 28));
    const QImage image = tile.grab().toImage();
    // Corner outside the rounded tile, tile colour near the bottom edge, white glyph inside.
    QVERIFY(near(QColor::fromRgba(image.pixel(0, 0)), palette(Theme::light).color(QPalette::Window)));
    QVERIFY(near(QColor::fromRgba(image.pixel(14, 26)), systemColor(SystemColor::purple, Theme::light), 8));
    bool white = false;
    for (int y = 8; y < 20 && !white; ++y)
      for (int x = 8; x < 20 && !white; ++x) white = QColor::fromRgba(image.pixel(x, y)).lightness() > 240;
    QVERIFY(white);

    SymbolLabel label("checkmark.circle.fill", "Granted");
    label.setTint(SystemColor::green);
    label.setTextStyle(TextStyle::callout, QFont::Medium);
    QCOMPARE(label.label()->text(), QString("Granted"));
    QCOMPARE(label.label()->font().pixelSize(), 12);
    QCOMPARE(label.label()->palette().color(QPalette::WindowText),
             textColor(SystemColor::green, palette(Theme::light)));
  }

  void brandMarkInLightAndDark_data() {
    QTest::addColumn<int>("theme");
    QTest::newRow("light") << int(Theme::light);
    QTest::newRow("dark") << int(Theme::dark);
  }

  // The bar's segments at their places in their system colours, the track after them in the
  // quaternary style over the window, the wordmark beside it.
  void brandMarkInLightAndDark() {
    QFETCH(int, theme);
    const Theme t = Theme(theme);
    const QPalette p = palette(t);
    QApplication::setPalette(p);
    BrandMark mark;
    const QSize size = mark.sizeHint();
    QVERIFY(size.width() > BrandMark::kBarWidth + BrandMark::kSpacing + 40);
    QVERIFY(size.height() >= BrandMark::kBarHeight);
    mark.resize(size);
    mark.setAutoFillBackground(true);
    const QImage image = mark.grab().toImage();
    QCOMPARE(image.size(), size * image.devicePixelRatio());
    const int mid = size.height() / 2;
    const QColor window = p.color(QPalette::Window);
    QVERIFY(near(QColor::fromRgba(image.pixel(6, mid)), systemColor(SystemColor::teal, t)));
    QVERIFY(near(QColor::fromRgba(image.pixel(16, mid)), systemColor(SystemColor::green, t)));
    QVERIFY(near(QColor::fromRgba(image.pixel(23, mid)), systemColor(SystemColor::purple, t)));
    QVERIFY(near(QColor::fromRgba(image.pixel(33, mid)), over(labelColor(LabelStyle::quaternary, p), window)));
    // Above and below the 10-point bar lies the window.
    QVERIFY(near(QColor::fromRgba(image.pixel(6, mid - 7)), window));
    // The wordmark draws in the text colour.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 48; x < image.width(); ++x) ink += QColor::fromRgba(image.pixel(x, y)) != window ? 1 : 0;
    QVERIFY(ink > 50);
    QVERIFY(image.save(shotsDir() + "/brand-mark-" + themeName(t) + ".png"));

    // The same mark at four times the pixels, for a person to look at.
    QPixmap large(size * 4);
    large.setDevicePixelRatio(4);
    large.fill(window);
    mark.render(&large, QPoint(), QRegion(), QWidget::DrawChildren);
    QVERIFY(large.save(shotsDir() + "/brand-mark-" + themeName(t) + "@4x.png"));
  }

  void brandMarkIsHiddenFromScreenReaders() {
    BrandMark mark;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&mark);
    QVERIFY(accessible);
    QVERIFY(accessible->state().invisible);
    QVERIFY(accessible->text(QAccessible::Name).isEmpty());
    QCOMPARE(mark.focusPolicy(), Qt::NoFocus);
  }

  // The kit's pieces together on one page, in both appearances, for a person to look at.
  void kitSheet() {
    for (const Theme t : {Theme::light, Theme::dark}) {
      QApplication::setPalette(palette(t));
      QWidget page;
      page.setAutoFillBackground(true);
      auto* column = new QVBoxLayout(&page);
      column->addWidget(new BrandMark);
      const std::pair<TextStyle, const char*> styles[] = {
          {TextStyle::title2, "Title 2 — 1.5 GB"},      {TextStyle::title3, "Title 3 — 2.48 GB"},
          {TextStyle::headline, "Headline — 53.7 MB"},  {TextStyle::body, "Body — Zero KB"},
          {TextStyle::callout, "Callout — 3 days ago"}, {TextStyle::caption, "Caption — Slack, Spotify and 3 more"}};
      for (const auto& [style, text] : styles) {
        auto* label = new QLabel(text);
        setTextStyle(label, style);
        column->addWidget(label);
      }
      for (const auto style :
           {LabelStyle::primary, LabelStyle::secondary, LabelStyle::tertiary, LabelStyle::quaternary}) {
        auto* label = new QLabel(QStringLiteral("Label style %1").arg(int(style) + 1));
        setLabelStyle(label, style);
        column->addWidget(label);
      }
      auto* tiles = new QHBoxLayout;
      for (const auto& [key, spec] : CategorySpec::all())
        tiles->addWidget(new SymbolTile(QString::fromStdString(spec.symbol), spec.color, 28, 7, 15));
      tiles->addStretch(1);
      column->addLayout(tiles);
      auto* granted = new SymbolLabel("checkmark.circle.fill", "Granted");
      granted->setTint(SystemColor::green);
      column->addWidget(granted);
      auto* warning = new SymbolLabel("exclamationmark.triangle", "Slack is running");
      warning->setTint(SystemColor::orange);
      warning->setTextStyle(TextStyle::callout);
      column->addWidget(warning);
      auto* path =
          new ElidedLabel("/Users/someone/Library/Developer/Xcode/DerivedData/Project-abcdefghijklmnop/Build/Products");
      setLabelStyle(path, LabelStyle::secondary);
      path->setMaximumWidth(260);
      column->addWidget(path);
      auto* empty = new ContentUnavailableView("Nothing to map yet", "chart.pie",
                                               "Scan to see where your reclaimable space goes.");
      empty->addAction("Scan Now");
      column->addWidget(empty);
      page.resize(480, 640);
      page.show();
      QCoreApplication::processEvents();
      QPixmap shot(page.size() * 2);
      shot.setDevicePixelRatio(2);
      page.render(&shot);
      QVERIFY(shot.save(shotsDir() + "/kit-" + themeName(t) + ".png"));
    }
  }

  // A sheet of every symbol, plain and on tiles, in both appearances, for a person to look at.
  void symbolSheet() {
    const QStringList names = drawingNames();
    for (const Theme t : {Theme::light, Theme::dark}) {
      const QPalette p = palette(t);
      const int columns = 4;
      const int rowHeight = 34;
      QImage sheet(4 * 260, ((names.size() + columns - 1) / columns) * rowHeight + 60, QImage::Format_ARGB32);
      sheet.fill(p.color(QPalette::Window));
      QPainter painter(&sheet);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setFont(font(TextStyle::callout));
      BrandMark::paintMiniBar(painter, QPointF(10, 20), p);
      for (int i = 0; i < names.size(); ++i) {
        const int x = (i % columns) * 260 + 10;
        const int y = (i / columns) * rowHeight + 50;
        Symbols::paint(painter, QRectF(x, y, 22, 22), names[i], labelColor(LabelStyle::primary, p));
        const auto colour = SystemColor((i % 12) + 1);
        paintSymbolTile(painter, QRectF(x + 28, y - 2, 26, 26), names[i], systemColor(colour, p), 6, 15);
        painter.setPen(labelColor(LabelStyle::secondary, p));
        painter.drawText(QRectF(x + 62, y, 190, 22), Qt::AlignVCenter, names[i]);
      }
      painter.end();
      QVERIFY(sheet.save(shotsDir() + "/symbols-" + themeName(t) + ".png"));
    }
  }
};

QTEST_MAIN(UiTest)
#include "ui_test.moc"
