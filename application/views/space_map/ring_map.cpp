/*
 * Draws the space map's two rings and keeps their hover state in step with the rest of the app.
 * The constructor lays the slices out from the state and listens for hover, disk and purgeable
 * changes. Mouse moves go through hoverAt and setHovered, which update the hovered slice, the
 * readout and the state's hovered category, and a left-button release toggles an item's selection
 * or opens a category. Two Eased animations share the Animations block, whose "from" maps hold
 * each slice's scale and each category's opacity at the moment a change began. paintEvent blends
 * those starts towards the current targets by each animation's progress, so an interrupted change
 * resumes from what is on screen.
 */
#include "ring_map.hpp"

#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <map>

#include "app_state.hpp"
#include "kit.hpp"

namespace velloran::space_map {

namespace {

// Shared by every map. When it is false no animation is started, so progress() reads 1 and scale
// and opacity jump straight to their targets.
bool gAnimations = true;

constexpr double kHoveredScale = 1.02;
constexpr double kDimmedOpacity = 0.25;
constexpr int kHoverMilliseconds = 150;
// The readout adds the System Settings line only when the purgeable bytes reach this many.
constexpr uint64_t kPurgeableLineFrom = 1'000'000'000;

const char* const kPurgeableHelp =
    "Purgeable space — local iCloud copies, caches, old snapshots — is cleared by macOS only under storage pressure, "
    "as a last resort. What Velloran reclaims (build artifacts, app leftovers, forgotten apps) is not purgeable: macOS "
    "never removes it on its own. Both numbers are correct.";

// The platform's saturation and brightness effects on one colour: saturation mixes the colour
// with its own grey; brightness adds to every channel.
QColor withEffects(QColor color, double saturation, double brightness) {
  double r = color.redF(), g = color.greenF(), b = color.blueF();
  // Grey uses the Rec. 709 luminance weights. With saturation 0.45, a channel at 1.0 and grey 0.5
  // becomes 0.5 + 0.5 * 0.45 = 0.725, and a brightness of 0.05 lifts it to 0.775. The clamp keeps
  // every channel within 0..1.
  const double grey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const auto apply = [&](double c) { return std::clamp(grey + (c - grey) * saturation + brightness, 0.0, 1.0); };
  color.setRgbF(static_cast<float>(apply(r)), static_cast<float>(apply(g)), static_cast<float>(apply(b)),
                color.alphaF());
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
  // Reads the eased 0..1 value only while the animation runs. Stopped or never started, it is 1,
  // so a blended value shows its target.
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
  // Keyed by slice id. A slice missing from the map is drawn at its target scale.
  std::map<std::string, double> scaleFrom;
  // Other categories fade while a category is hovered.
  Eased dim;
  // Keyed by category key, with the same rule as scaleFrom: a missing key means the target
  // opacity.
  std::map<std::string, double> opacityFrom;
  std::optional<std::string> dimmedFor;  // the hovered category the targets are for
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
  // Each animation step only schedules a repaint; the blended values are worked out in paintEvent
  // from progress().
  for (Eased* eased : {&animations_->scale, &animations_->dim})
    connect(&eased->animation(), &QVariantAnimation::valueChanged, this, [this] { update(); });

  connect(&state_, &AppState::hoveredCategoryChanged, this, [this] {
    // Every category fades from the opacity it shows now towards its new target.
    std::map<std::string, double> from;
    // Takes each category's current on-screen opacity as its new start. For example, with a start
    // of 1.0, a target of 0.25 and the fade 40 percent done, the new start is 1 + (0.25 - 1) * 0.4
    // = 0.7. A category shared by several slices is computed once.
    const double t = animations_->dim.progress();
    for (const Slice& s : slices_) {
      if (from.count(s.categoryKey)) continue;
      const double start =
          animations_->opacityFrom.count(s.categoryKey) ? animations_->opacityFrom[s.categoryKey] : 1.0;
      const auto& hovered = animations_->dimmedFor;
      const double target = hovered && *hovered != s.categoryKey ? kDimmedOpacity : 1.0;
      from[s.categoryKey] = start + (target - start) * t;
    }
    animations_->opacityFrom = std::move(from);
    // dimmedFor changes only after the starts have been measured against the old target.
    animations_->dimmedFor = state_.hoveredCategory();
    // stop() then start() runs progress from 0 again against the new starts. A hidden map starts
    // nothing and paints the target.
    animations_->dim.animation().stop();
    if (gAnimations && isVisible()) animations_->dim.animation().start();
    update();
  });
  for (auto signal : {&AppState::diskChanged, &AppState::purgeableBytesChanged})
    connect(&state_, signal, this, &RingMap::refreshReadout);
  // Set without animation, so the first paint already matches a hover that another view set.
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
  // The square's side is the smaller dimension. For example, a 900 by 440 widget gives a 440
  // square at x 230, y 0.
  const double side = std::min(width(), height());
  return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

// kInnerRing.lower is taken as a fraction of the square's half side.
double RingMap::holeRadius() const { return square().width() * kInnerRing.lower / 2.0; }

void RingMap::refreshReadout() {
  const Slice* hovered = nullptr;
  // The hovered slice is looked up by id each time because refresh replaces slices_. An id that is
  // no longer laid out leaves the readout in its resting form.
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
  // With nothing hovered, the readout sums every category's total and the sizes of the items whose
  // path is in the selection.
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
    lines.push_back(
        {selection.empty() ? tr("Nothing selected yet") : tr("%1 selected to clean").arg(Format::fileSize(selected)),
         callout, ui::LabelStyle::secondary});
    if (const auto& disk = state_.disk()) {
      lines.push_back({tr("%1 free of %2").arg(Format::fileSize(disk->freeBytes), Format::fileSize(disk->totalBytes)),
                       caption, ui::LabelStyle::tertiary});
      // The System Settings figure is free plus purgeable bytes. Its help text is what event()
      // shows as a tooltip over that line.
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
    // Shows the owner's name when the item has an owner, else the evidence's safeBecause text, in
    // at most two lines.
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
    lines.push_back(
        {QString::fromStdString(r->displayName) + tr(" · click to open"), callout, ui::LabelStyle::secondary});
  }
  readout_->setLines(std::move(lines));
  placeReadout();
}

// The readout fills the hole, its lines at most 92 percent of the hole's diameter wide.
void RingMap::placeReadout() {
  const QRectF sq = square();
  const double radius = holeRadius();
  // The readout is a square as wide as the hole's diameter. max(1) keeps the line width positive
  // on a map of zero size.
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
    // Scale and opacity each ease from their recorded start to the current target by their
    // animation's progress. With no recorded start they sit at the target.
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
    // Scaling about the square's centre grows the slice around the rings' centre rather than from
    // the widget's corner.
    if (scale != 1.0) {
      p.translate(sq.center());
      p.scale(scale, scale);
      p.translate(-sq.center());
    }
    p.setOpacity(opacity);
    // Remainders are greyer than their neighbours; every other item arc a little brighter.
    const QColor color =
        withEffects(ui::systemColor(s.color, palette()), s.remainder() ? 0.45 : 1.0, s.alternate ? 0.05 : 0.0);
    // selectedFraction splits the arc. For example, a 90 to 180 degree slice with a fraction of
    // 0.25 is solid from 90 to 112.5 and pale from 112.5 to 180.
    const double selectedEnd = s.startDegrees + (s.endDegrees - s.startDegrees) * s.selectedFraction;
    const auto arc = [&](double from, double to) { return ArcSegment{from, to, s.ring.lower, s.ring.upper}.path(sq); };
    // Solid means selected to clean; pale means not selected.
    if (s.selectedFraction > 0) p.fillPath(arc(s.startDegrees, selectedEnd), color);
    if (s.selectedFraction < 1) {
      QColor pale = color;
      // Pale alpha is 0.45 for category arcs and 0.3 for others, plus 0.08 on alternate arcs.
      pale.setAlphaF(static_cast<float>((s.category() ? 0.45 : 0.3) + (s.alternate ? 0.08 : 0.0)));
      p.fillPath(arc(selectedEnd, s.endDegrees), pale);
    }
    // A one-pixel outline in the window colour separates neighbouring arcs.
    p.strokePath(arc(s.startDegrees, s.endDegrees), QPen(background, 1));
    p.restore();
  }
}

bool RingMap::event(QEvent* event) {
  // The readout lets the pointer through to the map, so the map shows the readout's hover texts.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The pointer is mapped into the readout's coordinates, and helpAt gives the help of the
    // placed line under it.
    const QString text = readout_->isVisible() ? readout_->helpAt(readout_->mapFrom(this, help->pos())) : QString();
    // With no help text, any tooltip is hidden. Returning true still keeps QWidget's own tooltip
    // handling out.
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), ui::plainToolTip(text), this);
    }
    return true;
  }
  return QWidget::event(event);
}

void RingMap::mouseMoveEvent(QMouseEvent* event) { hoverAt(event->position()); }

void RingMap::hoverAt(QPointF position) {
  const QRectF sq = square();
  // Outside the square nothing is hovered. The hit test works in coordinates relative to the
  // square.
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
      const double start =
          it == animations_->scaleFrom.end() ? (hoveredSlice_ == changing ? kHoveredScale : 1.0) : it->second;
      const double target = hoveredSlice_ == changing ? kHoveredScale : 1.0;
      from[*changing] = start + (target - start) * t;
    }
    // Every other slice drops out of scaleFrom and is drawn at its target of 1.0.
    animations_->scaleFrom = std::move(from);
    hoveredSlice_ = id;
    animations_->scale.animation().stop();
    if (gAnimations && isVisible()) animations_->scale.animation().start();
    setCursor(slice ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A hidden map (perhaps one being destroyed) builds no readout; showing it does.
    if (isVisible()) refreshReadout();
    update();
  }
  // Any hovered slice claims the state's category, even when the slice id is unchanged. The
  // category is cleared only if this map set it.
  if (key) {
    hoverIsOurs_ = true;
    state_.setHoveredCategory(key);
  } else if (hoverIsOurs_) {
    hoverIsOurs_ = false;
    state_.setHoveredCategory(std::nullopt);
  }
}

// Leaving or hiding the map ends its hover and releases the state's category if this map held it.
void RingMap::leaveEvent(QEvent*) { setHovered(nullptr); }
void RingMap::hideEvent(QHideEvent*) { setHovered(nullptr); }
// Builds the readout that setHovered skipped while the map was hidden.
void RingMap::showEvent(QShowEvent*) { refreshReadout(); }

// Accepting the press makes this widget receive the matching release.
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
  // Copied so the key outlives the slice that hit points into, in case the callback lays the
  // slices out again.
  const std::string key = hit->categoryKey;
  // Categories and remainders both open the category named by the slice's categoryKey.
  if (openCategory_) openCategory_(key);
}

// Takes effect at the next change of hover or dimming; an animation already running finishes.
void RingMap::setAnimationsEnabled(bool enabled) { gAnimations = enabled; }

}  // namespace velloran::space_map
