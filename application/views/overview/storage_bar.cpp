/*
 * Turns AppState's categories, selection, volume figures and hover into the overview's storage
 * bar. storageSegments and storageBarWidths only compute: the first orders the categories largest
 * first and splits each into selected and unselected bytes, the second turns those bytes into
 * pixel widths. StorageBar rebuilds its segments on each state signal and hands them to Canvas,
 * which animates from the widths it is showing to the new ones and paints them. Canvas and the
 * legend share the hovered category through AppState: moving over a segment sets it, and the
 * legend and the segments' opacities follow it.
 */
#include "storage_bar.hpp"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <limits>
#include <map>

#include "app_state.hpp"
#include "kit.hpp"
#include "state_rules.hpp"

namespace velloran::views {

using state_rules::saturatingAdd;

namespace {

// Shared by every bar in the process; setAnimationsEnabled writes it, and setTarget and setHovered
// read it before starting an animation, so with it off each change lands at once.
bool gAnimations = true;

constexpr int kBarHeight = 26;
constexpr double kCornerRadius = 7;
// Purgeable bytes at or above this make refreshLegend show the note reconciling our free figure
// with the one System Settings shows.
constexpr uint64_t kPurgeableNoteFrom = 1'000'000'000;

// A small filled circle in a fixed colour or label style.
class Dot final : public QWidget {
 public:
  // The ellipse fills the whole rect, so the fixed 7 by 7 size keeps the dot round whatever the
  // legend row offers.
  explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
  void setTint(ui::Tint tint) {
    // The dot keeps this tint until the next call; update() repaints it.
    tint_ = tint;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::resolveFill(tint_, palette()));
    p.drawEllipse(rect());
  }

 private:
  ui::Tint tint_ = ui::LabelStyle::tertiary;
};

}  // namespace

std::vector<Segment> storageSegments(const AppState& state) {
  std::vector<const CategoryResult*> sorted;
  for (const CategoryResult& c : state.categories()) sorted.push_back(&c);
  // Only pointers into state.categories() are sorted; stable_sort keeps categories of equal size
  // in the state's order, so the bar does not reshuffle them between refreshes.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CategoryResult* a, const CategoryResult* b) { return a->totalBytes > b->totalBytes; });
  std::vector<Segment> segments;
  segments.reserve(sorted.size());
  for (const CategoryResult* c : sorted) {
    uint64_t selected = 0;
    // Saturating, so a sum past the uint64 maximum stays at the maximum instead of wrapping to a
    // small number.
    for (const Item& item : state.selectedItems(c->category)) selected = saturatingAdd(selected, item.sizeBytes);
    // Items selected beyond the category's total would leave a negative unselected part:
    // the bar never shows more selected than the category holds.
    selected = std::min(selected, c->totalBytes);
    // A category with no spec is drawn gray rather than dropped.
    const auto spec = CategorySpec::all().find(c->category);
    segments.push_back({c->category, spec == CategorySpec::all().end() ? SystemColor::gray : spec->second.color,
                        selected, c->totalBytes - selected});
  }
  return segments;
}

BarWidths storageBarWidths(const std::vector<Segment>& segments, const std::optional<DiskInfo>& disk, double width) {
  uint64_t reclaimable = 0;
  for (const Segment& s : segments) reclaimable = saturatingAdd(reclaimable, saturatingAdd(s.selected, s.unselected));
  // One pixel of gap after the in-use piece and after each segment, matching how paintEvent and
  // hoverAt advance x: three segments give 4 gaps.
  const double gaps = static_cast<double>(segments.size()) + 1;
  // The pieces share the width less the gaps, but never less than 100 pixels; on a bar narrower
  // than that the pieces run past the edge and paintEvent's clip cuts them off.
  const double avail = std::max(width - gaps, 100.0);
  // No volume figure, or a total under 2 bytes, divides by 1.
  const double divisor = disk && disk->totalBytes >= 2 ? static_cast<double>(disk->totalBytes) : 1.0;
  // The categories' bytes are part of the volume's used figure, so they are taken out of the
  // in-use piece and not counted twice; if they add up to more than the used figure, the in-use
  // piece is empty.
  const uint64_t inUse = disk && disk->usedBytes > reclaimable ? disk->usedBytes - reclaimable : 0;
  // Without a volume figure the divisor is 1 and a piece's share can be astronomically large;
  // no piece is drawn wider than all the pieces' space together.
  const auto widthOf = [&](uint64_t bytes) {
    // Empty pieces stay 0 wide instead of taking the 3-pixel minimum. Example: width 500 with 3
    // segments gives avail 496; on a 1,000 GB volume with 600 GB used and 100 GB in categories, in
    // use is 500 GB, so 248 px, while a 1 MB part comes to 0.0005 px and is raised to 3.
    if (bytes == 0) return 0.0;
    return std::clamp(avail * static_cast<double>(bytes) / divisor, 3.0, std::max(avail, 3.0));
  };
  BarWidths widths;
  widths.inUse = widthOf(inUse);
  double used = widths.inUse;
  for (const Segment& s : segments) {
    widths.segments.emplace_back(widthOf(s.selected), widthOf(s.unselected));
    used += widths.segments.back().first + widths.segments.back().second;
  }
  // Free takes what the pieces leave, and is 0, not negative, when minimums or overflow make them
  // wider than the bar.
  widths.free = std::max(0.0, width - gaps - used);
  return widths;
}

// ---- The bar itself

class StorageBar::Canvas final : public QWidget {
 public:
  Canvas(StorageBar& owner, AppState& state) : QWidget(&owner), owner_(owner), state_(&state) {
    setFixedHeight(kBarHeight);
    setMinimumWidth(0);
    // Expanding so the bar takes the row's width; mouse tracking delivers moves without a button
    // held, which hoverAt needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    // Both animations only run a progress t from 0 to 1 and repaint on each step; the displayed*
    // methods read t to blend start and target values.
    widthAnimation_.setDuration(500);
    widthAnimation_.setEasingCurve(QEasingCurve::OutCubic);  // a critically damped spring
    widthAnimation_.setStartValue(0.0);
    widthAnimation_.setEndValue(1.0);
    connect(&widthAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    opacityAnimation_.setDuration(150);
    opacityAnimation_.setEasingCurve(QEasingCurve::OutQuad);
    opacityAnimation_.setStartValue(0.0);
    opacityAnimation_.setEndValue(1.0);
    connect(&opacityAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

  // Clears the state's hovered category if this canvas set it, so a destroyed bar leaves no
  // segment hovered.
  ~Canvas() override { releaseHover(); }

  // New segments or volume figures; `animate` for selection changes and categories coming or going.
  void setTarget(bool animate) {
    // Read before the targets change, because displayedWidths and displayedInUse blend the current
    // start and target: an animation cut short restarts from what is on screen instead of jumping.
    const std::map<std::string, std::pair<double, double>> start = displayedWidths();
    const double startInUse = displayedInUse();
    const BarWidths widths = storageBarWidths(owner_.segments_, state_->disk(), width());
    startWidths_ = start;
    startInUse_ = startInUse;
    targetWidths_.clear();
    // widths.segments follows the order of owner_.segments_, so index i pairs each width with its
    // segment's id.
    for (size_t i = 0; i < owner_.segments_.size(); ++i) targetWidths_[owner_.segments_[i].id] = widths.segments[i];
    targetInUse_ = widths.inUse;
    // A stopped animation reads as t = 1, so when it is not restarted (not asked, animations off,
    // or hidden) the next paint shows the targets.
    widthAnimation_.stop();
    if (animate && gAnimations && isVisible()) widthAnimation_.start();
    update();
  }

  void setHovered(bool animate) {
    startOpacities_ = displayedOpacities();
    targetOpacities_.clear();
    const auto& hovered = state_->hoveredCategory();
    // With nothing hovered every segment is opaque; otherwise all but the hovered one fade to
    // 0.25.
    for (const Segment& s : owner_.segments_) targetOpacities_[s.id] = !hovered || *hovered == s.id ? 1.0 : 0.25;
    opacityAnimation_.stop();
    if (animate && gAnimations && isVisible()) opacityAnimation_.start();
    update();
  }

  void setClickable(bool clickable) {
    // mouseReleaseEvent checks the same flag, so the tooltip and hand cursor appear only when a
    // click will open the space map.
    clickable_ = clickable;
    setToolTip(clickable ? tr("Open the space map") : QString());
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset a quarter pixel so the 0.5-wide outline drawn last stays inside the widget; the same
    // path clips every fill to the rounded corners.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    p.save();
    p.setClipPath(shape);
    p.setPen(Qt::NoPen);
    const double h = height();
    double x = 0;
    const double inUse = displayedInUse();
    p.fillRect(QRectF(x, 0, inUse, h), ui::fillColor(ui::LabelStyle::tertiary, palette()));
    // The 1-pixel gap after each piece must match the gap count in storageBarWidths and the walk
    // in hoverAt, or hover would pick the wrong segment.
    x += inUse + 1;
    const auto widths = displayedWidths();
    const auto opacities = displayedOpacities();
    for (const Segment& s : owner_.segments_) {
      const auto [selected, unselected] = widths.at(s.id);
      QColor color = ui::systemColor(s.color, palette());
      // Hover opacity covers the whole segment and is reset after it, so the free piece is never
      // faded.
      p.setOpacity(opacities.at(s.id));
      p.fillRect(QRectF(x, 0, selected, h), color);
      // The unselected part is the segment's colour at 30% alpha, drawn right after its selected
      // part.
      color.setAlphaF(0.3f);
      p.fillRect(QRectF(x + selected, 0, unselected, h), color);
      p.setOpacity(1);
      x += selected + unselected + 1;
    }
    // Free is painted from wherever the pieces ended to the right edge, not from widths.free, so
    // interpolated widths leave no unpainted strip.
    if (x < width()) {
      QColor free = ui::fillColor(ui::LabelStyle::quaternary, palette());
      free.setAlphaF(free.alphaF() * 0.5f);
      p.fillRect(QRectF(x, 0, width() - x, h), free);
    }
    p.restore();
    p.setPen(QPen(ui::separatorColor(palette()), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
  }

  // New width means new pixel targets; a resize jumps straight to them.
  void resizeEvent(QResizeEvent*) override { setTarget(false); }

  void mouseMoveEvent(QMouseEvent* event) override { hoverAt(event->position().x()); }
  void leaveEvent(QEvent*) override { releaseHover(); }
  void hideEvent(QHideEvent*) override { releaseHover(); }

  // Accepting the press makes Qt send the matching release here, where the click is handled.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Opens only for a left-button release inside the bar with an action set; releasing after
    // dragging off the bar opens nothing.
    if (event->button() == Qt::LeftButton && clickable_ && rect().contains(event->position().toPoint()) &&
        owner_.onOpen_)
      owner_.onOpen_();
  }

 private:
  std::map<std::string, std::pair<double, double>> displayedWidths() const {
    // With no animation running, t is 1 and the targets are shown as they are.
    const double t =
        widthAnimation_.state() == QAbstractAnimation::Running ? widthAnimation_.currentValue().toDouble() : 1.0;
    std::map<std::string, std::pair<double, double>> shown;
    for (const Segment& s : owner_.segments_) {
      // A segment with no target or no start counts as 0 wide, so a new segment grows from
      // nothing; e.g. from 20 to 60 px at t = 0.5 shows 40.
      const auto target = targetWidths_.count(s.id) ? targetWidths_.at(s.id) : std::pair{0.0, 0.0};
      const auto from = startWidths_.count(s.id) ? startWidths_.at(s.id) : std::pair{0.0, 0.0};
      shown[s.id] = {from.first + (target.first - from.first) * t, from.second + (target.second - from.second) * t};
    }
    return shown;
  }
  double displayedInUse() const {
    const double t =
        widthAnimation_.state() == QAbstractAnimation::Running ? widthAnimation_.currentValue().toDouble() : 1.0;
    return startInUse_ + (targetInUse_ - startInUse_) * t;
  }
  std::map<std::string, double> displayedOpacities() const {
    const double t =
        opacityAnimation_.state() == QAbstractAnimation::Running ? opacityAnimation_.currentValue().toDouble() : 1.0;
    std::map<std::string, double> shown;
    for (const Segment& s : owner_.segments_) {
      const double target = targetOpacities_.count(s.id) ? targetOpacities_.at(s.id) : 1.0;
      // A segment with no start opacity starts at its target, so a new segment appears without
      // fading.
      const double from = startOpacities_.count(s.id) ? startOpacities_.at(s.id) : target;
      shown[s.id] = from + (target - from) * t;
    }
    return shown;
  }

  // The segment under the pointer becomes the hovered category; a gap, the in-use or the
  // free piece clears what this bar set.
  void hoverAt(double px) {
    const auto widths = displayedWidths();
    // Walks the pieces as paintEvent lays them out, starting just past the in-use piece and its
    // gap.
    double x = displayedInUse() + 1;
    std::optional<std::string> under;
    for (const Segment& s : owner_.segments_) {
      const double w = widths.at(s.id).first + widths.at(s.id).second;
      // Zero-width segments are passed over so they never catch the pointer.
      if (w > 0 && px >= x && px < x + w) {
        under = s.id;
        break;
      }
      x += w + 1;
    }
    // Moving within one segment changes nothing, so the state is not told again on every mouse
    // move.
    if (under == hoveredBySelf_) return;
    if (under) {
      hoveredBySelf_ = under;
      state_->setHoveredCategory(under);
    } else {
      releaseHover();
    }
  }

  void releaseHover() {
    // Only a hover this bar set is cleared, so leaving the bar does not undo a hover a category
    // row set.
    if (!hoveredBySelf_) return;
    hoveredBySelf_.reset();
    // state_ is a QPointer and is null once AppState is gone, which the destructor's call relies
    // on.
    if (state_) state_->setHoveredCategory(std::nullopt);
  }

  StorageBar& owner_;
  QPointer<AppState> state_;
  bool clickable_ = false;
  // The category this canvas last made the state's hovered one, empty when none.
  std::optional<std::string> hoveredBySelf_;
  QVariantAnimation widthAnimation_;
  QVariantAnimation opacityAnimation_;
  std::map<std::string, std::pair<double, double>> startWidths_, targetWidths_;
  double startInUse_ = 0, targetInUse_ = 0;
  std::map<std::string, double> startOpacities_, targetOpacities_;
};

// ---- The bar with its legend and note

StorageBar::StorageBar(AppState& state, std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), state_(state), onOpen_(std::move(onOpen)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  canvas_ = new Canvas(*this, state);
  canvas_->setObjectName("storageBarCanvas");
  // Clickability follows whether an onOpen action was given.
  canvas_->setClickable(static_cast<bool>(onOpen_));
  column->addWidget(canvas_);

  auto* legend = new QWidget(this);
  legend->setObjectName("storageBarLegend");
  auto* row = new QHBoxLayout(legend);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  dot_ = new Dot(legend);
  legendName_ = new QLabel(legend);
  legendSeparator_ = new QLabel(QStringLiteral("·"), legend);
  legendHint_ = new QLabel(tr("Colored segments can be reclaimed"), legend);
  legendDetail_ = new QLabel(legend);
  legendName_->setObjectName(QStringLiteral("legendName"));
  legendSeparator_->setObjectName(QStringLiteral("legendSeparator"));
  legendHint_->setObjectName(QStringLiteral("legendHint"));
  legendDetail_->setObjectName(QStringLiteral("legendDetail"));
  free_ = new QLabel(legend);
  free_->setObjectName("storageBarFree");
  ui::markFigure(free_);
  ui::markFigure(legendDetail_);
  for (QLabel* label : {legendName_, legendSeparator_, legendHint_, legendDetail_, free_}) {
    label->setTextFormat(Qt::PlainText);  // a category's name comes from the agent
    ui::setTextStyle(label, ui::TextStyle::callout);
  }
  ui::setLabelStyle(legendSeparator_, ui::LabelStyle::tertiary);
  ui::setLabelStyle(legendHint_, ui::LabelStyle::secondary);
  ui::setLabelStyle(legendDetail_, ui::LabelStyle::secondary);
  ui::setLabelStyle(free_, ui::LabelStyle::secondary);
  row->addWidget(dot_);
  row->addWidget(legendName_);
  row->addWidget(legendSeparator_);
  row->addWidget(legendHint_);
  row->addWidget(legendDetail_);
  row->addStretch(1);
  row->addWidget(free_);
  if (onOpen_) {
    link_ = new QPushButton(tr("Space map"), legend);
    link_->setObjectName("storageBarLink");
    link_->setFlat(true);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setLayoutDirection(Qt::RightToLeft);  // the chevron after the text
    link_->setIcon(ui::Symbols::icon(QStringLiteral("chevron.right"), SystemColor::blue));
    link_->setIconSize(QSize(9, 9));
    ui::setTextStyle(link_, ui::TextStyle::callout);
    ui::setTextColor(link_, SystemColor::blue);
    link_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
    connect(link_, &QPushButton::clicked, this, [this] { onOpen_(); });
    row->addWidget(link_);
  }
  column->addWidget(legend);

  note_ = new QLabel(this);
  note_->setTextFormat(Qt::PlainText);
  ui::markFigure(note_);
  note_->setObjectName("storageBarNote");
  note_->setWordWrap(true);
  ui::setTextStyle(note_, ui::TextStyle::caption);
  ui::setLabelStyle(note_, ui::LabelStyle::secondary);
  note_->setToolTip(
      tr("Purgeable space — local iCloud copies, caches, old snapshots — is cleared by macOS only under storage "
         "pressure, as a last resort. What Velloran reclaims (build artifacts, app leftovers, forgotten apps) is not "
         "purgeable: macOS never removes it on its own. Both numbers are correct."));
  column->addWidget(note_);

  connect(&state_, &AppState::categoriesChanged, this, [this] {
    // Counted before segments_ is replaced: the widths animate only when categories come or go,
    // while size changes alone jump to their new widths.
    const bool countChanged = state_.categories().size() != segments_.size();
    segments_ = storageSegments(state_);
    canvas_->setTarget(countChanged);
    // The new segments need their opacity targets rebuilt; done without animation.
    canvas_->setHovered(false);
    refreshLegend();
  });
  connect(&state_, &AppState::selectionChanged, this, [this] {
    segments_ = storageSegments(state_);
    // A selection change moves bytes between a segment's selected and unselected parts, and that
    // move is animated.
    canvas_->setTarget(true);
  });
  // New volume figures change every width and the free text; refresh rebuilds them all without
  // animation.
  connect(&state_, &AppState::diskChanged, this, &StorageBar::refresh);
  connect(&state_, &AppState::purgeableBytesChanged, this, &StorageBar::refreshLegend);
  connect(&state_, &AppState::hoveredCategoryChanged, this, [this] {
    canvas_->setHovered(true);
    refreshLegend();
  });
  // Fills the bar once at construction instead of waiting for the first signal.
  refresh();
}

StorageBar::~StorageBar() = default;

// Static: switches animation for every bar at once.
void StorageBar::setAnimationsEnabled(bool enabled) { gAnimations = enabled; }

void StorageBar::refresh() {
  segments_ = storageSegments(state_);
  canvas_->setTarget(false);
  canvas_->setHovered(false);
  refreshLegend();
}

void StorageBar::refreshLegend() {
  const auto& hovered = state_.hoveredCategory();
  // A hovered key the state does not know falls back to the in-use legend.
  const CategoryResult* category = hovered ? state_.category(*hovered) : nullptr;
  if (category) {
    static_cast<Dot*>(dot_)->setTint(CategorySpec::spec(category->category).color);
    legendName_->setText(QString::fromStdString(category->displayName));
    ui::setTextStyle(legendName_, ui::TextStyle::callout, QFont::Medium);
    legendDetail_->setText(Format::fileSize(category->totalBytes));
  } else {
    static_cast<Dot*>(dot_)->setTint(ui::LabelStyle::tertiary);
    legendName_->setText(tr("In use"));
    ui::setTextStyle(legendName_, ui::TextStyle::callout);
  }
  // The hovered legend shows the category's size; the default one shows the separator and hint
  // instead, leaving the old size text hidden.
  legendDetail_->setVisible(category != nullptr);
  legendSeparator_->setVisible(category == nullptr);
  legendHint_->setVisible(category == nullptr);

  const auto& disk = state_.disk();
  free_->setVisible(disk.has_value());
  free_->setText(disk ? tr("%1 free of %2").arg(Format::fileSize(disk->freeBytes), Format::fileSize(disk->totalBytes))
                      : QString());
  const uint64_t purgeable = state_.purgeableBytes();
  // The note needs both the disk figures and at least kPurgeableNoteFrom purgeable bytes.
  const bool showNote = disk && purgeable >= kPurgeableNoteFrom;
  note_->setVisible(showNote);
  // System Settings' figure is taken as free plus purgeable, added saturating so it cannot wrap.
  if (showNote)
    note_->setText(tr("System Settings shows %1 available — it counts %2 of purgeable data as free; macOS clears that "
                      "only when the disk is nearly full.")
                       .arg(Format::unbreakable(Format::fileSize(saturatingAdd(disk->freeBytes, purgeable))),
                            Format::unbreakable(Format::fileSize(purgeable))));
}

}  // namespace velloran::views
