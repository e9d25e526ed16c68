#include "symbols.hpp"

#include <QCache>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QSvgRenderer>
#include <QtDebug>

#include <map>
#include <memory>
#include <variant>

// The drawings live in the kit's static library: make sure the linker keeps them and Qt knows
// them before the first lookup.
static void initialiseSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace velloran::ui::Symbols {
namespace {

const QString kFolder = QStringLiteral(":/symbols/");
const QString kFallback = QStringLiteral("_fallback");

QString resourcePath(const QString& name) { return kFolder + name + QStringLiteral(".svg"); }

// One parsed drawing per name, for the life of the process.
QSvgRenderer& renderer(const QString& name) {
  static bool initialised = false;
  if (!initialised) {
    initialiseSymbolResources();
    initialised = true;
  }
  static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return *it->second;

  QString drawn = name;
  if (!contains(name)) {
    qWarning("velloran: no drawing for the symbol \"%s\"; showing a question mark", qUtf8Printable(name));
    drawn = kFallback;
  }
  auto svg = std::make_unique<QSvgRenderer>(resourcePath(drawn));
  return *cache.emplace(name, std::move(svg)).first->second;
}

// The drawing is black with white parts that are holes (a check mark cut out of a filled
// circle): white takes the alpha away, black keeps it, and the colour is laid over what stays.
QImage draw(const QString& name, QSize pixels, const QColor& color) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (pixels.isEmpty()) return image;
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(pixels.width(), pixels.height());
    const QRectF square((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side);
    renderer(name).render(&p, square);
  }
  const int alphaOfColor = color.alpha();
  const QRgb rgb = color.rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb px = line[x];
      const int alpha = qAlpha(px);
      if (alpha == 0) continue;
      // Premultiplied: the grey level of the drawing is red / alpha.
      const int white = std::min(255, qRed(px) * 255 / alpha);
      const int kept = alpha * (255 - white) / 255 * alphaOfColor / 255;
      line[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), kept));
    }
  }
  return image;
}

// Long lists draw the same few symbols in every row: keep recent renderings (a few MB at most).
QImage render(const QString& name, QSize pixels, const QColor& color) {
  static QCache<QString, QImage> recent(4 * 1024 * 1024);
  const QString key =
      QStringLiteral("%1|%2x%3|%4").arg(name).arg(pixels.width()).arg(pixels.height()).arg(color.rgba(), 8, 16);
  if (const QImage* hit = recent.object(key)) return *hit;
  QImage image = draw(name, pixels, color);
  recent.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
  return image;
}

class SymbolEngine final : public QIconEngine {
 public:
  // A colour of its own, a tint resolved in the palette of the moment, or neither: the
  // palette's text colour.
  using Colour = std::variant<std::monostate, QColor, Tint>;

  SymbolEngine(QString name, Colour color) : name_(std::move(name)), color_(std::move(color)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage image = render(name_, rect.size() * ratio, colorFor(mode));
    painter->drawImage(rect, image);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    QPixmap pm = QPixmap::fromImage(render(name_, size * scale, colorFor(mode)));
    pm.setDevicePixelRatio(scale);
    return pm;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return QSize(side, side);
  }

  QIconEngine* clone() const override { return new SymbolEngine(name_, color_); }
  QString key() const override { return QStringLiteral("velloran-symbol"); }
  QString iconName() override { return name_; }
  bool isNull() override { return false; }

 private:
  QColor colorFor(QIcon::Mode mode) const {
    const QPalette palette = QGuiApplication::palette();
    if (!std::holds_alternative<std::monostate>(color_)) {
      const auto* fixed = std::get_if<QColor>(&color_);
      QColor color = fixed ? *fixed : resolve(std::get<Tint>(color_), palette);
      if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.35f);
      return color;
    }
    switch (mode) {
      case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
      case QIcon::Selected:
        return palette.color(QPalette::HighlightedText);
      default:
        return palette.color(QPalette::WindowText);
    }
  }

  QString name_;
  Colour color_;
};

}  // namespace

bool contains(const QString& name) {
  static bool initialised = false;
  if (!initialised) {
    initialiseSymbolResources();
    initialised = true;
  }
  if (name.isEmpty() || name.startsWith(QLatin1Char('_')) || name.contains(QLatin1Char('/'))) return false;
  return QFileInfo::exists(resourcePath(name));
}

QIcon icon(const QString& name) { return QIcon(new SymbolEngine(name, std::monostate())); }

QIcon icon(const QString& name, const QColor& color) { return QIcon(new SymbolEngine(name, color)); }

QIcon icon(const QString& name, const Tint& tint) { return QIcon(new SymbolEngine(name, tint)); }

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
  const qreal side = std::min(rect.width(), rect.height());
  if (side <= 0) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  const int pixels = qCeil(side * ratio);
  painter.drawImage(square, render(name, QSize(pixels, pixels), color));
}

}  // namespace velloran::ui::Symbols
