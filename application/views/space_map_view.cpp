#include "space_map_view.hpp"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "app_state.hpp"
#include "space_map_state.hpp"
#include "disk_breakdown_view.hpp"
#include "kit.hpp"

namespace velloran {

namespace space_map {

namespace {

constexpr double kStartDegrees = -90;
constexpr double kGapDegrees = 1;
constexpr double kMinimumSweep = 2;
constexpr double kMinimumItemArc = 1.5;
constexpr int kMaxItemSlices = 24;

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

double ratio(uint64_t part, uint64_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

}  // namespace

QPainterPath ArcSegment::path(const QRectF& rect) const {
  const QPointF centre = rect.center();
  const double radius = std::min(rect.width(), rect.height()) / 2;
  const auto square = [&](double fraction) {
    const double r = fraction * radius;
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
  };
  // Our angles grow clockwise on screen; Qt's arcs grow counter-clockwise, so every angle and
  // sweep changes sign on the way in.
  const double sweep = endDegrees - startDegrees;
  QPainterPath path;
  path.arcMoveTo(square(outerFraction), -startDegrees);
  path.arcTo(square(outerFraction), -startDegrees, -sweep);
  path.arcTo(square(innerFraction), -endDegrees, sweep);  // joined to the outer arc by a straight edge
  path.closeSubpath();
  return path;
}

std::vector<Slice> sliceLayout(const AppState& state) {
  std::vector<const CategoryResult*> categories;
  uint64_t total = 0;
  for (const CategoryResult& c : state.categories()) {
    if (c.totalBytes == 0) continue;
    categories.push_back(&c);
    total = saturatingAdd(total, c.totalBytes);
  }
  if (total == 0) return {};
  std::stable_sort(categories.begin(), categories.end(),
                   [](const CategoryResult* a, const CategoryResult* b) { return a->totalBytes > b->totalBytes; });

  const double gap = categories.size() >= 2 ? kGapDegrees : 0;
  const double available = 360 - gap * static_cast<double>(categories.size());
  std::vector<double> sweeps;
  double rawSum = 0;
  for (const CategoryResult* c : categories) {
    double raw = available * static_cast<double>(c->totalBytes) / static_cast<double>(total);
    if (raw <= kMinimumSweep) raw = kMinimumSweep;
    sweeps.push_back(raw);
    rawSum += raw;
  }
  // The floor for tiny categories is paid for by shrinking every arc in proportion.
  const double scale = available / rawSum;
  for (double& sweep : sweeps) sweep *= scale;

  const std::set<std::string>& selection = state.selection();
  std::vector<Slice> slices;
  double angle = kStartDegrees;
  for (size_t n = 0; n < categories.size(); ++n) {
    const CategoryResult& c = *categories[n];
    const double sweep = sweeps[n];
    const auto spec = CategorySpec::all().find(c.category);
    const SystemColor color = spec == CategorySpec::all().end() ? SystemColor::gray : spec->second.color;

    uint64_t selectedBytes = 0;
    if (const CategoryResult* current = state.category(c.category)) {
      for (const Item& item : current->items)
        if (selection.count(item.path)) selectedBytes = saturatingAdd(selectedBytes, item.sizeBytes);
    }
    Slice category;
    category.id = "category:" + c.category;
    category.kind = c;
    category.categoryKey = c.category;
    category.color = color;
    category.startDegrees = angle;
    category.endDegrees = angle + sweep;
    category.ring = kInnerRing;
    // Items that add up to more than their category's total must not make it more than solid.
    category.selectedFraction = std::min(1.0, ratio(selectedBytes, c.totalBytes));
    category.bytes = c.totalBytes;
    const double categoryEnd = category.endDegrees;
    slices.push_back(std::move(category));

    std::vector<const Item*> items;
    items.reserve(c.items.size());
    for (const Item& item : c.items) items.push_back(&item);
    std::stable_sort(items.begin(), items.end(),
                     [](const Item* a, const Item* b) { return a->sizeBytes > b->sizeBytes; });
    double position = angle;
    int emitted = 0;
    int64_t folded = 0;
    uint64_t foldedBytes = 0;
    uint64_t foldedSelected = 0;
    for (const Item* item : items) {
      const double arc = sweep * ratio(item->sizeBytes, c.totalBytes);
      const bool selected = selection.count(item->path) > 0;
      if (arc >= kMinimumItemArc && emitted < kMaxItemSlices && folded == 0) {
        Slice slice;
        slice.id = item->path;
        slice.kind = *item;
        slice.categoryKey = c.category;
        slice.color = color;
        slice.startDegrees = position;
        slice.endDegrees = position + arc;
        slice.ring = kOuterRing;
        slice.selectedFraction = selected ? 1 : 0;
        slice.bytes = item->sizeBytes;
        slice.alternate = emitted % 2 == 0;
        slices.push_back(std::move(slice));
        ++emitted;
        position += arc;
      } else {
        ++folded;
        foldedBytes = saturatingAdd(foldedBytes, item->sizeBytes);
        if (selected) foldedSelected = saturatingAdd(foldedSelected, item->sizeBytes);
      }
    }
    if (foldedBytes != 0) {
      Slice remainder;
      remainder.id = "remainder:" + c.category;
      remainder.kind = Slice::Remainder{c.displayName, folded};
      remainder.categoryKey = c.category;
      remainder.color = color;
      remainder.startDegrees = position;
      // Items that add up to more than their category's total push the remainder's start past
      // the category's end: it then ends where it starts instead of running backwards.
      remainder.endDegrees = std::max(categoryEnd, position);
      remainder.ring = kOuterRing;
      remainder.selectedFraction = std::min(1.0, ratio(foldedSelected, foldedBytes));
      remainder.bytes = foldedBytes;
      slices.push_back(std::move(remainder));
    }
    angle += gap + sweep;
  }
  return slices;
}

const Slice* hitTest(QPointF point, double side, const std::vector<Slice>& slices) {
  const double r = side / 2;
  if (!(r > 0)) return nullptr;
  const double dx = point.x() - r;
  const double dy = point.y() - r;
  double angle = qRadiansToDegrees(std::atan2(dy, dx));
  if (angle < -90) angle += 360;
  const double fraction = std::hypot(dx, dy) / r;
  for (const Slice& slice : slices) {
    if (slice.ring.contains(fraction) && slice.startDegrees <= angle && angle <= slice.endDegrees) return &slice;
  }
  return nullptr;
}

// ---- The rings on screen

namespace {

bool gAnimations = true;

constexpr int kMapHeight = 440;
constexpr double kHoveredScale = 1.02;
constexpr double kDimmedOpacity = 0.25;
constexpr int kHoverMilliseconds = 150;
constexpr uint64_t kPurgeableLineFrom = 1'000'000'000;

const char* const kPurgeableHelp =
    "Purgeable space — local iCloud copies, caches, old snapshots — is cleared by macOS only under storage pressure, "
    "as a last resort. What Velloran reclaims (build artifacts, app leftovers, forgotten apps) is not purgeable: macOS "
    "never removes it on its own. Both numbers are correct.";

// The platform's saturation and brightness effects on one colour: saturation mixes the colour
// with its own grey; brightness adds to every channel.
QColor withEffects(QColor color, double saturation, double brightness) {
  double r = color.redF(), g = color.greenF(), b = color.blueF();
  const double grey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const auto apply = [&](double c) { return std::clamp(grey + (c - grey) * saturation + brightness, 0.0, 1.0); };
  color.setRgbF(static_cast<float>(apply(r)), static_cast<float>(apply(g)), static_cast<float>(apply(b)), color.alphaF());
  return color;
}

// A value that eases from where it stands towards a target.
class Eased {
 public:
  Eased() {
    animation_.setDuration(kHoverMilliseconds);
    animation_.setEasingCurve(QEasingCurve::OutQuad);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
  }
  QVariantAnimation& animation() { return animation_; }
  double progress() const {
    return animation_.state() == QAbstractAnimation::Running ? animation_.currentValue().toDouble() : 1.0;
  }

 private:
  QVariantAnimation animation_;
};

}  // namespace

struct RingMap::Animations {
  // The hovered slice grows; the one it leaves shrinks back.
  Eased scale;
  std::map<std::string, double> scaleFrom;
  // Other categories fade while a category is hovered.
  Eased dim;
  std::map<std::string, double> opacityFrom;
  std::optional<std::string> dimmedFor;  // the hovered category the targets are for
};

// The readout in the rings' hole: centred lines whose content depends on what the pointer is
// over. It is painted inside the hole's circle: each line is as wide as the circle is at its
// height (never wider than 92 % of the hole), a text takes at most two lines and the second
// ends in an ellipsis when the text goes on; a figure is drawn whole.
class RingMap::Readout final : public QWidget {
 public:
  struct Line {
    QString text;
    QFont font;
    ui::LabelStyle style = ui::LabelStyle::primary;
    int maxLines = 2;
    bool elideMiddle = false;   // one line, shortened in the middle (a path)
    QString help;               // hover text
    bool figure = false;        // a size: drawn whole, never shortened
  };

  explicit Readout(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the map judges the pointer, hole included
  }

  void setLines(std::vector<Line> lines) {
    lines_ = std::move(lines);
    layOut();
  }

  // The hole: a circle of this radius around the widget's centre; the lines are at most
  // `maxWidth` wide.
  void setHole(double radius, int maxWidth) {
    radius_ = radius;
    maxWidth_ = maxWidth;
    const int side = static_cast<int>(std::ceil(2 * radius));
    setFixedSize(side, side);
    layOut();
  }

  QStringList texts() const {
    QStringList out;
    for (const Line& line : lines_) out << line.text;
    return out;
  }

  const std::vector<ReadoutLine>& placed() const { return placed_; }

  // The hover text of the line at this point (in the readout's coordinates), if any.
  QString helpAt(QPoint point) const {
    for (const ReadoutLine& p : placed_)
      if (p.rect.contains(point)) return lines_[static_cast<size_t>(p.source)].help;
    return QString();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (const ReadoutLine& placed : placed_) {
      const Line& line = lines_[static_cast<size_t>(placed.source)];
      p.setFont(line.font);
      p.setPen(ui::labelColor(line.style, palette()));
      if (line.figure) {
        ui::paintFigure(p, placed.rect, Qt::AlignCenter, placed.text);
      } else {
        p.drawText(placed.rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, placed.text);
      }
    }
  }

 private:
  static int lineHeight(const QFont& font) { return QFontMetrics(font).lineSpacing(); }

  // Places the lines: their heights decide where they stand, where they stand decides how wide
  // the circle lets them be, and that decides how many lines a text takes. A text that needs
  // fewer lines than allowed frees height for the others, so a few rounds settle it.
  void layOut() {
    placed_.clear();
    if (lines_.empty() || radius_ <= 0) {
      update();
      return;
    }
    const double inset = 4;  // clear of the ring's inner edge
    const double r = std::max(0.0, radius_ - inset);
    std::vector<int> counts;
    // An empty text takes no line at all.
    for (const Line& line : lines_)
      counts.push_back(line.text.isEmpty() ? 0 : line.elideMiddle || line.figure ? 1 : std::max(1, line.maxLines));
    const auto spacingAfter = [&](size_t i) { return counts[i] > 0 && i + 1 < lines_.size() ? kSpacing : 0; };
    std::vector<std::vector<QString>> texts(lines_.size());
    for (int round = 0; round < 4; ++round) {
      int total = 0;
      for (size_t i = 0; i < lines_.size(); ++i) total += counts[i] * lineHeight(lines_[i].font) + spacingAfter(i);
      double y = -total / 2.0;  // from the centre
      bool settled = true;
      for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const int h = lineHeight(line.font);
        std::vector<int> widths;
        for (int k = 0; k < counts[i]; ++k) {
          const double y0 = y + k * h;
          const double far = std::max(std::abs(y0), std::abs(y0 + h));
          const double chord = far < r ? 2 * std::sqrt(r * r - far * far) : 0;
          widths.push_back(std::max(0, std::min(maxWidth_, static_cast<int>(std::floor(chord)))));
        }
        std::vector<QString> shown;
        if (counts[i] == 0) {
          texts[i].clear();
          continue;
        }
        if (line.figure) {
          shown = {line.text};
        } else if (line.elideMiddle) {
          shown = {QFontMetrics(line.font).elidedText(line.text, Qt::ElideMiddle, widths.front())};
        } else {
          const ui::ElidedLines wrapped = ui::elidedLines(line.text, line.font, widths, counts[i]);
          shown.assign(wrapped.lines.begin(), wrapped.lines.end());
          if (shown.empty()) shown = {QString()};
        }
        if (static_cast<int>(shown.size()) < counts[i]) {
          counts[i] = static_cast<int>(shown.size());
          settled = false;
        }
        texts[i] = std::move(shown);
        y += counts[i] * h + spacingAfter(i);
      }
      if (settled) break;
    }
    // Place them (a round that did not settle leaves the last counts, which only shrank).
    const QPointF centre(width() / 2.0, height() / 2.0);
    int total = 0;
    for (size_t i = 0; i < lines_.size(); ++i)
      total += static_cast<int>(texts[i].size()) * lineHeight(lines_[i].font) + spacingAfter(i);
    double y = centre.y() - total / 2.0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const int h = lineHeight(lines_[i].font);
      for (const QString& text : texts[i]) {
        const int w = lines_[i].figure ? QFontMetrics(lines_[i].font).horizontalAdvance(text) + 2
                                       : QFontMetrics(lines_[i].font).horizontalAdvance(text) + 1;
        placed_.push_back({text, QRect(static_cast<int>(std::round(centre.x() - w / 2.0)), static_cast<int>(std::round(y)), w, h),
                           static_cast<int>(i)});
        y += h;
      }
      y += spacingAfter(i);
    }
    update();
  }

  static constexpr int kSpacing = 3;
  std::vector<Line> lines_;
  std::vector<ReadoutLine> placed_;
  double radius_ = 0;
  int maxWidth_ = 0;
};

RingMap::RingMap(AppState& state, std::function<void(const std::string&)> openCategory, QWidget* parent)
    : QWidget(parent),
      state_(state),
      openCategory_(std::move(openCategory)),
      readout_(new Readout(this)),
      animations_(std::make_unique<Animations>()) {
  setObjectName(QStringLiteral("spaceMapRings"));
  setFixedHeight(kMapHeight);
  setMinimumWidth(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  for (Eased* eased : {&animations_->scale, &animations_->dim})
    connect(&eased->animation(), &QVariantAnimation::valueChanged, this, [this] { update(); });

  connect(&state_, &AppState::hoveredCategoryChanged, this, [this] {
    // Every category fades from the opacity it shows now towards its new target.
    std::map<std::string, double> from;
    const double t = animations_->dim.progress();
    for (const Slice& s : slices_) {
      if (from.count(s.categoryKey)) continue;
      const double start = animations_->opacityFrom.count(s.categoryKey) ? animations_->opacityFrom[s.categoryKey] : 1.0;
      const auto& hovered = animations_->dimmedFor;
      const double target = hovered && *hovered != s.categoryKey ? kDimmedOpacity : 1.0;
      from[s.categoryKey] = start + (target - start) * t;
    }
    animations_->opacityFrom = std::move(from);
    animations_->dimmedFor = state_.hoveredCategory();
    animations_->dim.animation().stop();
    if (gAnimations && isVisible()) animations_->dim.animation().start();
    update();
  });
  for (auto signal : {&AppState::diskChanged, &AppState::purgeableBytesChanged})
    connect(&state_, signal, this, &RingMap::refreshReadout);
  animations_->dimmedFor = state_.hoveredCategory();
  refresh();
}

// Only a map that set the hovered category clears it, so going away never undoes another
// view's hover.
RingMap::~RingMap() {
  if (hoverIsOurs_) state_.setHoveredCategory(std::nullopt);
}

void RingMap::refresh() {
  slices_ = sliceLayout(state_);
  refreshReadout();
  update();
}

QRectF RingMap::square() const {
  const double side = std::min(width(), height());
  return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

QStringList RingMap::readoutTexts() const { return readout_->texts(); }

std::vector<ReadoutLine> RingMap::readoutLines() const {
  std::vector<ReadoutLine> out = readout_->placed();
  for (ReadoutLine& line : out) line.rect.translate(readout_->pos());
  return out;
}

QPointF RingMap::holeCentre() const { return square().center(); }

double RingMap::holeRadius() const { return square().width() * kInnerRing.lower / 2.0; }

void RingMap::refreshReadout() {
  const Slice* hovered = nullptr;
  if (hoveredSlice_) {
    for (const Slice& s : slices_)
      if (s.id == *hoveredSlice_) {
        hovered = &s;
        break;
      }
  }
  using Line = Readout::Line;
  const auto figureLine = [](const QString& text, const QFont& font) {
    Line line{text, font};
    line.figure = true;
    return line;
  };
  const QFont headline = ui::font(ui::TextStyle::headline);
  const QFont callout = ui::font(ui::TextStyle::callout);
  const QFont caption = ui::font(ui::TextStyle::caption);
  const QFont figure = ui::systemFont(26, QFont::DemiBold);
  std::vector<Line> lines;
  if (!hovered) {
    uint64_t total = 0;
    uint64_t selected = 0;
    const auto& selection = state_.selection();
    for (const CategoryResult& c : state_.categories()) {
      total = saturatingAdd(total, c.totalBytes);
      for (const Item& item : c.items)
        if (selection.count(item.path)) selected = saturatingAdd(selected, item.sizeBytes);
    }
    lines.push_back({tr("Reclaimable"), callout, ui::LabelStyle::secondary});
    lines.push_back(figureLine(Format::fileSize(total), ui::systemFont(30, QFont::DemiBold)));
    lines.push_back({selection.empty() ? tr("Nothing selected yet") : tr("%1 selected to clean").arg(Format::fileSize(selected)),
                     callout, ui::LabelStyle::secondary});
    if (const auto& disk = state_.disk()) {
      lines.push_back({tr("%1 free of %2").arg(Format::fileSize(disk->freeBytes), Format::fileSize(disk->totalBytes)),
                       caption, ui::LabelStyle::tertiary});
      if (state_.purgeableBytes() >= kPurgeableLineFrom) {
        Line line{tr("System Settings: %1 — it adds purgeable space")
                      .arg(Format::fileSize(saturatingAdd(disk->freeBytes, state_.purgeableBytes()))),
                  caption, ui::LabelStyle::tertiary};
        line.help = tr(kPurgeableHelp);
        lines.push_back(line);
      }
    }
  } else if (const CategoryResult* c = hovered->category()) {
    lines.push_back({QString::fromStdString(c->displayName), headline});
    lines.push_back(figureLine(Format::fileSize(c->totalBytes), figure));
    lines.push_back({Format::itemCount(static_cast<int64_t>(c->items.size())) + tr(" · click to open"), callout,
                     ui::LabelStyle::secondary});
  } else if (const Item* item = hovered->item()) {
    lines.push_back({QString::fromStdString(item->name), headline, ui::LabelStyle::primary, 2});
    lines.push_back(figureLine(Format::fileSize(item->sizeBytes), figure));
    lines.push_back({QString::fromStdString(item->owner ? item->owner->name : item->evidence.safeBecause), callout,
                     ui::LabelStyle::secondary, 2});
    Line path{QString::fromStdString(item->path), caption, ui::LabelStyle::tertiary};
    path.elideMiddle = true;
    lines.push_back(path);
    lines.push_back({state_.selection().count(item->path) ? tr("Click to deselect") : tr("Click to select"), caption,
                     ui::LabelStyle::tertiary});
  } else if (const Slice::Remainder* r = hovered->remainder()) {
    // A plain integer: no digit grouping here.
    lines.push_back({QString::number(static_cast<qlonglong>(r->count)) + tr(" smaller items"), headline});
    lines.push_back(figureLine(Format::fileSize(hovered->bytes), figure));
    lines.push_back({QString::fromStdString(r->displayName) + tr(" · click to open"), callout, ui::LabelStyle::secondary});
  }
  readout_->setLines(std::move(lines));
  placeReadout();
}

// The readout fills the hole, its lines at most 92 percent of the hole's diameter wide.
void RingMap::placeReadout() {
  const QRectF sq = square();
  const double radius = holeRadius();
  readout_->setHole(radius, std::max(1, static_cast<int>(sq.width() * kInnerRing.lower * 0.92)));
  readout_->move(static_cast<int>(std::round(sq.center().x() - readout_->width() / 2.0)),
                 static_cast<int>(std::round(sq.center().y() - readout_->height() / 2.0)));
}

void RingMap::resizeEvent(QResizeEvent*) { placeReadout(); }

void RingMap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF sq = square();
  const QColor background = palette().color(QPalette::Window);
  const double scaleT = animations_->scale.progress();
  const double dimT = animations_->dim.progress();
  const auto& dimmedFor = animations_->dimmedFor;
  for (const Slice& s : slices_) {
    const double scaleTarget = hoveredSlice_ == s.id ? kHoveredScale : 1.0;
    const auto scaleFrom = animations_->scaleFrom.find(s.id);
    const double scale = scaleFrom == animations_->scaleFrom.end()
                             ? scaleTarget
                             : scaleFrom->second + (scaleTarget - scaleFrom->second) * scaleT;
    const double opacityTarget = dimmedFor && *dimmedFor != s.categoryKey ? kDimmedOpacity : 1.0;
    const auto opacityFrom = animations_->opacityFrom.find(s.categoryKey);
    const double opacity = opacityFrom == animations_->opacityFrom.end()
                               ? opacityTarget
                               : opacityFrom->second + (opacityTarget - opacityFrom->second) * dimT;

    p.save();
    if (scale != 1.0) {
      p.translate(sq.center());
      p.scale(scale, scale);
      p.translate(-sq.center());
    }
    p.setOpacity(opacity);
    // Remainders are greyer than their neighbours; every other item arc a little brighter.
    const QColor color = withEffects(ui::systemColor(s.color, palette()), s.remainder() ? 0.45 : 1.0,
                                     s.alternate ? 0.05 : 0.0);
    const double selectedEnd = s.startDegrees + (s.endDegrees - s.startDegrees) * s.selectedFraction;
    const auto arc = [&](double from, double to) { return ArcSegment{from, to, s.ring.lower, s.ring.upper}.path(sq); };
    // Solid means selected to clean; pale means not selected.
    if (s.selectedFraction > 0) p.fillPath(arc(s.startDegrees, selectedEnd), color);
    if (s.selectedFraction < 1) {
      QColor pale = color;
      pale.setAlphaF(static_cast<float>((s.category() ? 0.45 : 0.3) + (s.alternate ? 0.08 : 0.0)));
      p.fillPath(arc(selectedEnd, s.endDegrees), pale);
    }
    p.strokePath(arc(s.startDegrees, s.endDegrees), QPen(background, 1));
    p.restore();
  }
}

bool RingMap::event(QEvent* event) {
  // The readout lets the pointer through to the map, so the map shows the readout's hover texts.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = readout_->isVisible() ? readout_->helpAt(readout_->mapFrom(this, help->pos())) : QString();
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}

void RingMap::mouseMoveEvent(QMouseEvent* event) { hoverAt(event->position()); }

void RingMap::hoverAt(QPointF position) {
  const QRectF sq = square();
  if (!sq.contains(position)) {
    setHovered(nullptr);
    return;
  }
  setHovered(hitTest(position - sq.topLeft(), sq.width(), slices_));
}

void RingMap::setHovered(const Slice* slice) {
  const std::optional<std::string> id = slice ? std::optional<std::string>(slice->id) : std::nullopt;
  const std::optional<std::string> key = slice ? std::optional<std::string>(slice->categoryKey) : std::nullopt;
  if (id != hoveredSlice_) {
    // The slices that change size start from the scale they show now.
    const double t = animations_->scale.progress();
    std::map<std::string, double> from;
    for (const auto& changing : {hoveredSlice_, id}) {
      if (!changing) continue;
      const auto it = animations_->scaleFrom.find(*changing);
      const double start = it == animations_->scaleFrom.end() ? (hoveredSlice_ == changing ? kHoveredScale : 1.0) : it->second;
      const double target = hoveredSlice_ == changing ? kHoveredScale : 1.0;
      from[*changing] = start + (target - start) * t;
    }
    animations_->scaleFrom = std::move(from);
    hoveredSlice_ = id;
    animations_->scale.animation().stop();
    if (gAnimations && isVisible()) animations_->scale.animation().start();
    setCursor(slice ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A hidden map (perhaps one being destroyed) builds no readout; showing it does.
    if (isVisible()) refreshReadout();
    update();
  }
  if (key) {
    hoverIsOurs_ = true;
    state_.setHoveredCategory(key);
  } else if (hoverIsOurs_) {
    hoverIsOurs_ = false;
    state_.setHoveredCategory(std::nullopt);
  }
}

void RingMap::leaveEvent(QEvent*) { setHovered(nullptr); }
void RingMap::hideEvent(QHideEvent*) { setHovered(nullptr); }
void RingMap::showEvent(QShowEvent*) { refreshReadout(); }

void RingMap::mousePressEvent(QMouseEvent* event) { event->accept(); }

void RingMap::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QRectF sq = square();
  if (!sq.contains(event->position())) return;
  const Slice* hit = hitTest(event->position() - sq.topLeft(), sq.width(), slices_);
  if (!hit) return;
  if (const Item* found = hit->item()) {
    const Item item = *found;  // the selection change lays the slices out anew
    // An item that needs administrator rights is never selected for cleaning (the item table,
    // select-all, stale selection and automatic selection all leave it out, and the clean
    // would fail for it); a click may still take one out of the selection.
    if (item.needsElevation && !state_.selection().count(item.path)) return;
    state_.toggle(item);
    return;
  }
  const std::string key = hit->categoryKey;
  if (openCategory_) openCategory_(key);
}

}  // namespace space_map

// ---- The page

namespace {

QLabel* label(const QString& text, ui::TextStyle style, QWidget* parent,
              std::optional<ui::LabelStyle> tint = std::nullopt) {
  auto* l = new QLabel(text, parent);
  ui::setTextStyle(l, style);
  if (tint) ui::setLabelStyle(l, *tint);
  return l;
}

}  // namespace

SpaceMapView::SpaceMapView(AppState& state, SpaceMapState& spaceMap, std::function<void(const std::string&)> openCategory,
                           std::function<void(const std::string&)> explore, QWidget* parent)
    : QScrollArea(parent),
      state_(state),
      spaceMap_(spaceMap),
      openCategory_(std::move(openCategory)),
      explore_(std::move(explore)) {
  setObjectName(QStringLiteral("SpaceMapView"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(22);

  breakdown_ = new DiskBreakdownView(state_, spaceMap_, [this](const std::string& path) { this->explore(path); }, page);
  column->addWidget(breakdown_);
  column->addWidget(new ui::Hairline(page));

  auto* reclaimable = new QWidget(page);
  auto* section = new QVBoxLayout(reclaimable);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(12);
  auto* header = new QVBoxLayout;
  header->setSpacing(2);
  header->addWidget(label(tr("What Velloran can free"), ui::TextStyle::headline, reclaimable));
  QLabel* subtitle = label(tr("One arc per category, drawn to scale. The outer ring is the items inside it."),
                           ui::TextStyle::callout, reclaimable, ui::LabelStyle::secondary);
  subtitle->setWordWrap(true);
  header->addWidget(subtitle);
  section->addLayout(header);

  map_ = new space_map::RingMap(state_, [this](const std::string& key) { this->openCategory(key); }, reclaimable);
  section->addWidget(map_);

  caption_ = new QWidget(reclaimable);
  auto* captionRow = new QHBoxLayout(caption_);
  captionRow->setContentsMargins(0, 0, 0, 0);
  captionRow->setSpacing(6);
  QLabel* solid = label(tr("Every slice is drawn to scale — solid means selected to clean"), ui::TextStyle::callout,
                        caption_, ui::LabelStyle::secondary);
  solid->setWordWrap(true);  // a narrow window wraps it rather than widening the page
  captionRow->addWidget(solid, 1);
  captionRow->addWidget(
      label(tr("Categories inside · items outside"), ui::TextStyle::callout, caption_, ui::LabelStyle::secondary));
  section->addWidget(caption_);

  mapping_ = new QWidget(reclaimable);
  mapping_->setMinimumHeight(space_map::kMapHeight / 2);
  auto* mappingColumn = new QVBoxLayout(mapping_);
  mappingColumn->setSpacing(12);
  mappingColumn->addStretch(1);
  mappingColumn->addWidget(new ui::ActivityIndicator(32, mapping_), 0, Qt::AlignHCenter);
  QLabel* mappingText = label(tr("Mapping your Mac…"), ui::TextStyle::body, mapping_, ui::LabelStyle::secondary);
  mappingText->setAlignment(Qt::AlignHCenter);
  mappingColumn->addWidget(mappingText);
  mappingColumn->addStretch(1);
  section->addWidget(mapping_);

  empty_ = new ui::ContentUnavailableView(tr("Nothing to map yet"), QStringLiteral("chart.pie"),
                                          tr("Scan to see where your reclaimable space goes."), reclaimable);
  empty_->setMinimumHeight(space_map::kMapHeight / 2);
  empty_->setMaximumWidth(460);  // the block is centred as a whole, its description under its title
  connect(empty_->addAction(tr("Scan Now")), &QPushButton::clicked, this, [this] { state_.rescan(); });
  section->addWidget(empty_, 0, Qt::AlignHCenter);

  column->addWidget(reclaimable);
  column->addStretch(1);
  setWidget(page);

  for (auto signal : {&AppState::categoriesChanged, &AppState::selectionChanged, &AppState::phaseChanged})
    connect(&state_, signal, this, &SpaceMapView::refresh);
  refresh();
}

SpaceMapView::~SpaceMapView() = default;

void SpaceMapView::openCategory(const std::string& key) const {
  if (openCategory_) openCategory_(key);
}

void SpaceMapView::explore(const std::string& path) const {
  if (explore_) explore_(path);
}

void SpaceMapView::setAnimationsEnabled(bool enabled) { space_map::gAnimations = enabled; }

void SpaceMapView::refresh() {
  map_->refresh();
  const bool any = !map_->slices().empty();
  const bool scanning = state_.phase().is<Phase::Scanning>();
  map_->setVisible(any);
  caption_->setVisible(any);
  mapping_->setVisible(!any && scanning);
  empty_->setVisible(!any && !scanning);
}

QString SpaceMapView::reclaimableState() const {
  if (!map_->isHidden()) return QStringLiteral("map");
  return mapping_->isHidden() ? QStringLiteral("empty") : QStringLiteral("mapping");
}

QStringList SpaceMapView::readoutTexts() const { return map_->readoutTexts(); }

// Shown with no measurement and none under way, the page asks for one, so the breakdown has
// data; the measurement goes on in the state when the page is left.
void SpaceMapView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  QTimer::singleShot(0, this, [this] {
    if (spaceMap_.map().buckets.empty() && !spaceMap_.map().loading) spaceMap_.reloadSpaceMap();
  });
}

}  // namespace velloran
