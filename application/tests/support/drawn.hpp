#pragma once
// What a widget draws, read from its painting rather than from its members: the symbol a symbol
// view shows, and the texts a custom-painted widget draws with where each stands.

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QWidget>

#include <climits>
#include <vector>

#include "symbol_widgets.hpp"
#include "symbols.hpp"

namespace velloran_test {

// The widget's own painting, without any background, on a transparent image of its size.
inline QImage paintingOf(const QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const_cast<QWidget*>(widget)->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

// Whether the view draws the symbol `name`: its painting is the kit's drawing of that symbol in
// the view's colour, and not empty.
inline bool drawsSymbol(const velloran::ui::SymbolView* view, const QString& name) {
  const QImage shown = paintingOf(view);
  QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::transparent);
  {
    QPainter p(&expected);
    velloran::ui::Symbols::paint(p, QRectF(QPointF(), view->size()), name, view->color());
  }
  QImage blank(shown.size(), QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  return shown == expected && shown != blank;
}

// A text as painted: what it says and the box its glyphs take, in the widget's coordinates.
struct DrawnText {
  QString text;
  QRectF rect;
};

namespace detail {

// A paint engine that draws nothing and notes every text it is asked to draw.
class TextRecorder final : public QPaintEngine {
 public:
  explicit TextRecorder(std::vector<DrawnText>* texts) : QPaintEngine(AllFeatures), texts_(texts) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & DirtyTransform) transform_ = state.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    texts_->push_back({item.text(), transform_.mapRect(box)});
  }
  Type type() const override { return User; }

 private:
  std::vector<DrawnText>* texts_;
  QTransform transform_;
};

class TextRecording final : public QPaintDevice {
 public:
  // Of the widget's size and resolution, so that its fonts measure as on the screen.
  TextRecording(const QWidget* widget, std::vector<DrawnText>* texts)
      : size_(widget->size()), dpiX_(widget->logicalDpiX()), dpiY_(widget->logicalDpiY()), engine_(texts) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDpiX:
      case PdmPhysicalDpiX:
        return dpiX_;
      case PdmDpiY:
      case PdmPhysicalDpiY:
        return dpiY_;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      default:
        return 0;
    }
  }

 private:
  QSize size_;
  int dpiX_;
  int dpiY_;
  mutable TextRecorder engine_;
};

}  // namespace detail

// The texts the widget draws itself (its children left out), in the order it draws them.
inline std::vector<DrawnText> drawnTexts(const QWidget* widget) {
  std::vector<DrawnText> texts;
  detail::TextRecording device(widget, &texts);
  const_cast<QWidget*>(widget)->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
  return texts;
}

}  // namespace velloran_test
