/*
 * A window-modal, fixed-width uninstall dialog that replaces its single content widget whenever
 * the state's uninstall step changes. It shows a busy bar while plans load, a review of the plans,
 * a progress bar while removing, and an outcome screen at the end or when no plan came back. For
 * several applications, ReviewPlans groups each application's leftovers by kind through
 * footprintGroups and lets at most one plan be open at a time, using a PlanLabel row and a
 * DisclosureClip. It also watches RunningApps, listing running applications with Quit buttons and
 * keeping Uninstall disabled while any of them runs. Cancel and Done clear the step, Uninstall
 * confirms it through the state, and uninstallOutcomeText turns the finished step into the lines
 * of the result screen.
 */
#include "uninstall_sheet.hpp"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "app_state.hpp"
#include "application_icon.hpp"
#include "format.hpp"
#include "kit.hpp"
#include "running_apps.hpp"
#include "state_rules.hpp"

namespace velloran {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A square label of `side` pixels holding the application's icon; the fixed size keeps the square
// reserved even when the pixmap comes back smaller.
QLabel* iconLabel(const std::string& path, int side) {
  auto* label = new QLabel;
  label->setPixmap(applicationIcon(path).pixmap(side, side));
  label->setFixedSize(side, side);
  return label;
}

// The tone defaults to primary, and without a weight the text style's own weight applies.
QLabel* textLabel(const QString& text, ui::TextStyle style, ui::LabelStyle tone = ui::LabelStyle::primary,
                  std::optional<QFont::Weight> weight = std::nullopt) {
  auto* label = new QLabel(text);
  ui::setTextStyle(label, style, weight);
  ui::setLabelStyle(label, tone);
  return label;
}

// A text that may run over several lines, centred.
QLabel* wrappedLabel(const QString& text, ui::TextStyle style, ui::LabelStyle tone) {
  QLabel* label = textLabel(text, style, tone);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// "wasn't" for one application, "weren't" for several.
QString notUninstalled(const std::vector<std::string>& names) {
  // Example: {"A"} gives the list followed by " wasn't uninstalled". Two names, or an empty list,
  // take the plural " weren't uninstalled".
  std::vector<QString> texts;
  for (const std::string& name : names) texts.push_back(qs(name));
  return Format::list(texts) + (names.size() == 1 ? QStringLiteral(" wasn't uninstalled")
                                                   : QStringLiteral(" weren't uninstalled"));
}

// How many of the paths that stayed the result screen names one by one.
constexpr size_t kNamedFailures = 3;

// A figure (a size, a count): never shortened.
QLabel* figure(QLabel* label) {
  // Returns the same label, so a constructor call can be wrapped inline where the label is added.
  ui::markFigure(label);
  return label;
}

// A name that gives way to the figures beside it.
ui::ElidedLabel* nameLabel(const QString& text, ui::TextStyle style, std::optional<QFont::Weight> weight = std::nullopt) {
  auto* label = new ui::ElidedLabel(text);
  label->setElideMode(Qt::ElideRight);
  ui::setTextStyle(label, style, weight);
  ui::setLabelStyle(label, ui::LabelStyle::primary);
  return label;
}

QFrame* divider() {
  // The plain horizontal rule between the header, the list and the footer of the review.
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

// The total number of entries across all plans, shown in the header. Example: plans with 3 and 5
// entries give 8.
uint64_t entryCount(const std::vector<UninstallPlan>& plans) {
  uint64_t n = 0;
  for (const UninstallPlan& p : plans) n += p.entries.size();
  return n;
}

// The footprint of one plan: a block per kind, largest first.
QWidget* footprint(const UninstallPlan& plan) {
  // Each group gets an upper-cased caption of its kind, then one row per entry. The path takes the
  // row's stretch and elides, with the full path in its tooltip, so the size beside it stays
  // whole.
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(14);
  for (const FootprintGroup& group : footprintGroups(plan)) {
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(textLabel(qs(group.kind).toUpper(), ui::TextStyle::caption, ui::LabelStyle::secondary,
                               QFont::DemiBold));
    for (const FootprintEntry& entry : group.entries) {
      auto* row = new QHBoxLayout;
      auto* path = new ui::ElidedLabel(qs(entry.path));
      ui::setTextStyle(path, ui::TextStyle::callout);
      path->setToolTip(qs(entry.path));
      row->addWidget(path, 1);
      row->addWidget(figure(textLabel(Format::fileSize(entry.sizeBytes), ui::TextStyle::callout, ui::LabelStyle::secondary)));
      block->addLayout(row);
    }
    v->addLayout(block);
  }
  return w;
}

// Shared by UninstallSheet::setAnimationsEnabled and animationsEnabled; ReviewPlans::toggle reads
// it to decide whether opening and closing animate.
bool animationsOn = true;

// How long opening or closing a plan takes; ends softly, without overshoot.
constexpr int kDisclosureMilliseconds = 350;

// Holds one plan's footprint and reveals it from the top down: its height is the fraction of
// the footprint's height shown, which eases to 1 on opening and to 0 on closing; closed, it is
// hidden, so it takes no space in the list.
class DisclosureClip final : public QWidget {
 public:
  // Starts open or closed, so that the first layout already has the right height.
  DisclosureClip(QWidget* content, bool expanded)
      : content_(content), expanded_(expanded), shown_(expanded ? 1.0 : 0.0) {
    // The clip owns the footprint but has no layout of its own: placeContent positions it, and the
    // filter watches for its layout requests.
    content_->setParent(this);
    content_->installEventFilter(this);
    // A fixed vertical policy makes the surrounding layout use sizeHint's height exactly, and that
    // height is the value the animation moves.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kDisclosureMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the shown fraction and asks the layout to read sizeHint again, so
    // the row grows or shrinks step by step.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      shown_ = value.toReal();
      updateGeometry();
    });
    // The clip hides only once a closing run has finished, so the shrink is seen first. If the
    // plan was reopened meanwhile, expanded_ is true again and the clip stays visible.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
      if (!expanded_) hide();
    });
    if (!expanded) hide();
  }

  // Without animation, the clip jumps straight to the end state, stopping any run in progress.
  void setExpanded(bool expanded, bool animate) {
    const qreal target = expanded ? 1.0 : 0.0;
    if (!animate) {
      animation_->stop();
      expanded_ = expanded;
      shown_ = target;
      setVisible(expanded);
      updateGeometry();
      return;
    }
    // Nothing restarts when the target is unchanged and the clip is either moving toward it or
    // already there.
    if (expanded == expanded_ && (animating() || shown_ == target)) return;  // already there, or on its way
    expanded_ = expanded;
    // The run starts from the current fraction, so reversing midway continues from there. Example:
    // closing at 0.6 and then reopening runs from 0.6 to 1, over the full 350 ms.
    animation_->stop();
    // It is shown before growing; a hidden clip would take no space while its height rose.
    if (expanded) show();
    animation_->setStartValue(shown_);
    animation_->setEndValue(target);
    animation_->start();
  }

  bool animating() const { return animation_->state() == QAbstractAnimation::Running; }

  // Height = the footprint's full height at this width times the shown fraction, rounded. Example:
  // a full height of 200 at 0.25 gives 50.
  QSize sizeHint() const override {
    return {content_->sizeHint().width(), qRound(fullHeight(width()) * shown_)};
  }
  // The minimum uses the same animated height, so the layout cannot squeeze the clip below the
  // current step.
  QSize minimumSizeHint() const override { return {content_->minimumSizeHint().width(), sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    placeContent();
  }

  // The footprint sits outside any layout of ours: when its own size changes (fonts and styles
  // arrive when it is first shown), the clip takes the new height.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      placeContent();
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  // The footprint always gets its full height; the part below the clip's current height falls
  // outside the parent and is not painted.
  void placeContent() { content_->setGeometry(0, 0, width(), fullHeight(width())); }  // the rest is cut off

  // Uses height-for-width when the footprint supports it, otherwise its size hint. Polishing first
  // makes the measured height reflect the fonts it will be drawn with.
  int fullHeight(int width) const {
    content_->ensurePolished();  // its fonts decide its height
    return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
  }

  QWidget* content_;
  QVariantAnimation* animation_;
  bool expanded_;
  qreal shown_;
};

// A disclosure label: the whole row toggles its plan, and so do Space and Return while it has
// the keyboard focus.
class PlanLabel final : public QWidget {
 public:
  // One row per plan: the chevron, the icon, the elided name, and the entry count and total size.
  // The row is focusable, so it can be toggled from the keyboard.
  PlanLabel(const UninstallPlan& plan, std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("planLabel"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 2, 4, 2);
    h->setSpacing(8);
    // Kept public so ReviewPlans can record it and swap its symbol between right and down.
    arrow = new ui::SymbolView(QStringLiteral("chevron.right"), 10, ui::LabelStyle::secondary);
    h->addWidget(arrow);
    h->addWidget(iconLabel(plan.app.path, 22));
    h->addWidget(nameLabel(qs(plan.app.name), ui::TextStyle::body, QFont::Medium), 1);
    h->addWidget(figure(textLabel(Format::itemCount(static_cast<int64_t>(plan.entries.size())) + QStringLiteral(" · ") +
                                      Format::fileSize(plan.totalBytes),
                                  ui::TextStyle::body, ui::LabelStyle::secondary)));
  }
  ui::SymbolView* arrow;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // It fires only if the left button is released inside the row, so pressing and then dragging
    // out does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Only the bare keys toggle; anything with a modifier, and every other key, goes to the base
    // class.
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
      onClick_();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    // The row paints nothing of its own except the focus highlight while it has the keyboard
    // focus.
    if (!hasFocus()) return;
    QPainter p(this);
    ui::paintFocusRow(p, rect(), palette());
  }
  void focusInEvent(QFocusEvent* event) override {
    // Repaints so the focus highlight appears now.
    QWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    // Repaints so the focus highlight goes away now.
    QWidget::focusOutEvent(event);
    update();
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

// Groups entries by kind in the order kinds first appear, summing bytes per group. The stable sort
// then orders groups by total, largest first, and ties keep that first-seen order. Example: A 10,
// B 30, A 25 gives A (35) before B (30).
std::vector<FootprintGroup> footprintGroups(const UninstallPlan& plan) {
  std::vector<FootprintGroup> groups;
  for (const FootprintEntry& entry : plan.entries) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const FootprintGroup& g) { return g.kind == entry.kind; });
    if (it == groups.end()) {
      groups.push_back(FootprintGroup{entry.kind, {}, 0});
      // Points the iterator at the group just added, so the entry is appended to it below.
      it = std::prev(groups.end());
    }
    it->entries.push_back(entry);
    it->totalBytes += entry.sizeBytes;
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const FootprintGroup& a, const FootprintGroup& b) { return a.totalBytes > b.totalBytes; });
  return groups;
}

// ---- ReviewPlans

ReviewPlans::ReviewPlans(AppState& state, platform::RunningApps& runningApps, const UninstallStepReview& review,
                         QWidget* parent)
    : QWidget(parent), state_(state), running_(runningApps), plans_(review.plans) {
  // The first plan starts open. With a single plan there is no disclosure at all, and its
  // footprint is simply shown.
  if (!plans_.empty()) expandedAppPath_ = plans_.front().app.path;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  // Header.
  {
    auto* header = new QWidget;
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(20, 20, 20, 20);
    h->setSpacing(12);
    // The header icon is always the first plan's, even when several applications are listed.
    if (!plans_.empty()) h->addWidget(iconLabel(plans_.front().app.path, 40));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // A single plan names its application; several are counted instead, e.g. "Uninstall 3 apps".
    const QString title = plans_.size() == 1 ? QStringLiteral("Uninstall ") + qs(plans_.front().app.name)
                                             : QStringLiteral("Uninstall %1 apps").arg(plans_.size());
    uint64_t bytes = 0;
    for (const UninstallPlan& p : plans_) bytes += p.totalBytes;
    auto* titleLabel = nameLabel(title, ui::TextStyle::title3, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("title"));
    titles->addWidget(titleLabel);
    titles->addWidget(figure(textLabel(Format::itemCount(static_cast<int64_t>(entryCount(plans_))) +
                                           QStringLiteral(" · ") + Format::fileSize(bytes),
                                       ui::TextStyle::body, ui::LabelStyle::secondary)));
    h->addLayout(titles, 1);
    v->addWidget(header);
  }
  v->addWidget(divider());

  // What each application leaves.
  {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The vertical bar is always present, so the content width stays the same whether or not the
    // list overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* b = new QVBoxLayout(body);
    b->setContentsMargins(20, 20, 20, 20);
    b->setSpacing(14);
    // A single plan adds no label or clip, so footprints_ and arrows_ stay empty: toggling and
    // updateExpanded then do nothing, and animating stays false.
    if (plans_.size() == 1) {
      b->addWidget(footprint(plans_.front()));
    } else {
      for (const UninstallPlan& plan : plans_) {
        // The path is copied and captured by value, so each row's callback toggles its own plan.
        const std::string path = plan.app.path;
        auto* group = new QVBoxLayout;
        group->setSpacing(6);
        auto* label = new PlanLabel(plan, [this, path] { toggle(path); });
        group->addWidget(label);
        // The clip is built already in its final state, so the first plan appears open without
        // animating.
        auto* content = new DisclosureClip(footprint(plan), expandedAppPath_ == path);
        group->addWidget(content);
        footprints_.emplace_back(path, content);
        arrows_.emplace_back(path, label->arrow);
        b->addLayout(group);
      }
    }
    b->addStretch();
    scroll->setWidget(body);
    // Beyond 320 pixels the list scrolls inside the sheet instead of growing the sheet.
    scroll->setMaximumHeight(320);
    v->addWidget(scroll);
  }
  v->addWidget(divider());

  // Footer.
  {
    auto* footer = new QWidget;
    auto* f = new QVBoxLayout(footer);
    f->setContentsMargins(16, 16, 16, 16);
    f->setSpacing(8);
    // Applications that came back without a plan are named in one warning. Its tooltip holds the
    // reason when one was given, otherwise a default.
    if (!review.droppedNames.empty()) {
      std::vector<QString> names;
      for (const std::string& n : review.droppedNames) names.push_back(qs(n));
      auto* label = new ui::SymbolLabel(QStringLiteral("exclamationmark.triangle"),
                                        QStringLiteral("No uninstall plan for ") + Format::list(names) +
                                            QStringLiteral(" — left untouched"));
      label->setTextStyle(ui::TextStyle::callout);
      label->setTint(SystemColor::orange);
      label->label()->setWordWrap(true);  // long names wrap within the sheet
      label->setToolTip(review.dropReason ? qs(*review.dropReason)
                                          : QStringLiteral("The engine returned no plan for this app."));
      dropped_ = label;
      f->addWidget(label);
    }
    // Filled, and rebuilt from scratch, by updateRunning.
    runningRows_ = new QVBoxLayout;
    runningRows_->setSpacing(8);
    f->addLayout(runningRows_);

    auto* buttons = new QHBoxLayout;
    trashRow_ = new ui::SymbolLabel(QStringLiteral("arrow.uturn.backward"),
                                    QStringLiteral("Everything moves to the Trash — recoverable"));
    static_cast<ui::SymbolLabel*>(trashRow_)->setTextStyle(ui::TextStyle::callout);
    static_cast<ui::SymbolLabel*>(trashRow_)->setTint(ui::LabelStyle::secondary);
    // The note's own label is kept, so its wrapping can be set here.
    trashNote_ = static_cast<ui::SymbolLabel*>(trashRow_)->label();
    trashNote_->setWordWrap(true);  // beside the two buttons it may need a second line
    buttons->addWidget(trashRow_);
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    uninstall_ = new QPushButton(plans_.size() == 1 ? QStringLiteral("Uninstall")
                                                    : QStringLiteral("Uninstall %1 Apps").arg(plans_.size()));
    // The default button, so Return presses Uninstall; rebuild registers it with the sheet again
    // once it is in place.
    uninstall_->setDefault(true);
    // Red: the applications leave. Disabled while one of them runs, and plainly so.
    ui::makeProminent(uninstall_, SystemColor::red);
    buttons->addWidget(cancel_);
    buttons->addWidget(uninstall_);
    f->addLayout(buttons);
    v->addWidget(footer);
  }

  // Clearing the step makes rebuild return early, so this screen stays until the sheet itself
  // goes.
  connect(cancel_, &QPushButton::clicked, this, [this] { state_.setUninstallStep(std::nullopt); });
  connect(uninstall_, &QPushButton::clicked, this, [this] { state_.confirmUninstall(); });
  // processTick_ counts every launch and termination notice; each one rebuilds the running rows.
  connect(&running_, &platform::RunningApps::launched, this, [this] { ++processTick_; updateRunning(); });
  connect(&running_, &platform::RunningApps::terminated, this, [this] { ++processTick_; updateRunning(); });
  // The clips already start in the right state; this sets the chevrons to match without animating.
  updateExpanded(false);
  updateRunning();
}

// The planned applications that RunningApps reports as running, in plan order.
std::vector<InstalledApp> ReviewPlans::runningApps() const {
  std::vector<InstalledApp> out;
  for (const UninstallPlan& plan : plans_)
    if (running_.isRunning(plan.app.bundleId)) out.push_back(plan.app);
  return out;
}

// Clicking the open plan closes it. Clicking another opens that one and closes the previous, since
// expandedAppPath_ names at most one.
void ReviewPlans::toggle(const std::string& appPath) {
  if (expandedAppPath_ == appPath) {
    expandedAppPath_.reset();
  } else {
    expandedAppPath_ = appPath;
  }
  updateExpanded(UninstallSheet::animationsEnabled());
}

// A linear search; it returns null for a single plan or for an unknown path.
QWidget* ReviewPlans::footprintOf(const std::string& appPath) const {
  for (const auto& [path, widget] : footprints_)
    if (path == appPath) return widget;
  return nullptr;
}

// The first push button in each running row. The rows are replaced on every updateRunning, so
// these pointers last only until the next launch or termination notice.
std::vector<QPushButton*> ReviewPlans::quitButtons() const {
  std::vector<QPushButton*> out;
  for (int i = 0; i < runningRows_->count(); ++i) {
    if (QWidget* row = runningRows_->itemAt(i)->widget())
      if (auto* b = row->findChild<QPushButton*>()) out.push_back(b);
  }
  return out;
}

// True while any clip is still moving. The cast holds because the constructor puts only
// DisclosureClip widgets into footprints_.
bool ReviewPlans::animating() const {
  return std::any_of(footprints_.begin(), footprints_.end(),
                     [](const auto& entry) { return static_cast<DisclosureClip*>(entry.second)->animating(); });
}

void ReviewPlans::updateExpanded(bool animate) {
  for (const auto& [path, widget] : footprints_)
    static_cast<DisclosureClip*>(widget)->setExpanded(expandedAppPath_ == path, animate);
  // The open plan's chevron points down; every other plan's points right.
  for (const auto& [path, arrow] : arrows_)
    static_cast<ui::SymbolView*>(arrow)->setSymbol(expandedAppPath_ == path ? QStringLiteral("chevron.down")
                                                                            : QStringLiteral("chevron.right"));
}

void ReviewPlans::updateRunning() {
  // Every running row is removed and deleted before rows are rebuilt for the applications running
  // now.
  while (QLayoutItem* item = runningRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto running = runningApps();
  for (const InstalledApp& app : running) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* warning = new ui::SymbolLabel(QStringLiteral("exclamationmark.triangle"), qs(app.name) + " is running");
    warning->setTextStyle(ui::TextStyle::callout);
    warning->setTint(SystemColor::orange);
    warning->label()->setWordWrap(true);
    auto* quit = new QPushButton(QStringLiteral("Quit ") + qs(app.name));
    ui::setTextStyle(quit, ui::TextStyle::caption);
    const std::string bundleId = app.bundleId;
    connect(quit, &QPushButton::clicked, this, [this, bundleId] { running_.requestQuit(bundleId); });
    h->addWidget(warning);
    h->addWidget(quit);
    h->addStretch();
    runningRows_->addWidget(row);
  }
  // While any application runs, the Trash note is hidden and Uninstall is disabled; both come back
  // once none does.
  trashRow_->setVisible(running.empty());
  uninstall_->setEnabled(running.empty());
}

// Three cases. With nothing kept, the headline is the summary followed by "uninstalled". With
// nothing uninstalled, only the not-uninstalled line is shown. Otherwise, the uninstalled names
// head the screen and the kept names go on a line of their own.
UninstallOutcomeText uninstallOutcomeText(const UninstallStepFinished& finished) {
  UninstallOutcomeText text;
  std::vector<QString> uninstalled;
  for (const std::string& name : finished.uninstalledNames) uninstalled.push_back(qs(name));
  if (finished.keptNames.empty()) {
    text.allUninstalled = true;
    text.headline = qs(finished.summary) + QStringLiteral(" uninstalled");
  } else if (uninstalled.empty()) {
    text.headline = notUninstalled(finished.keptNames);
  } else {
    text.headline = Format::list(uninstalled) + QStringLiteral(" uninstalled");
    text.keptLine = notUninstalled(finished.keptNames);
  }
  // The count line appears only when at least one removal failed.
  if (finished.failed >= 1) text.failedLine = Format::itemCount(finished.failed) + QStringLiteral(" couldn't be removed");
  // At most three failures are named, each by the last component of its path, with " — " and the
  // reason after it when one is known.
  for (size_t i = 0; i < finished.failures.size() && i < kNamedFailures; ++i) {
    const UninstallFailure& failure = finished.failures[i];
    const QString name = qs(state_rules::lastPathComponent(failure.path));
    text.failures << (failure.reason ? name + QStringLiteral(" — ") + qs(*failure.reason) : name);
  }
  // Example: 5 failures name 3 and then add "and 2 more".
  if (finished.failures.size() > kNamedFailures) {
    text.failures << QStringLiteral("and %1 more").arg(finished.failures.size() - kNamedFailures);
  }
  return text;
}

// ---- UninstallSheet

void UninstallSheet::setAnimationsEnabled(bool enabled) { animationsOn = enabled; }
bool UninstallSheet::animationsEnabled() { return animationsOn; }

UninstallSheet::UninstallSheet(AppState& state, platform::RunningApps& runningApps, QWidget* parent)
    : QDialog(parent), state_(state), running_(runningApps) {
  // Window-modal with no close button, so the only ways out are the screens' own buttons and
  // reject.
  setWindowModality(Qt::WindowModal);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setFixedWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // With a fixed size constraint, the dialog takes its content's size again after each rebuild.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(&state_, &AppState::uninstallStepChanged, this, &UninstallSheet::rebuild);
  // Builds the screen for whatever step is current when the sheet is created.
  rebuild();
}

void UninstallSheet::reject() {
  const auto& step = state_.uninstallStep();
  // While removal is working, Escape and other rejects are ignored, and the sheet stays.
  if (step && step->is<UninstallStep::Working>()) return;
  QDialog::reject();
}

void UninstallSheet::rebuild() {
  const auto& step = state_.uninstallStep();
  // With no step, the current content is left in place untouched.
  if (!step) return;  // closing
  // The screen name decides whether a step change really needs a new screen.
  QString screen = step->is<UninstallStep::Loading>()    ? QStringLiteral("loading")
                   : step->is<UninstallStep::Review>()   ? QStringLiteral("review")
                   : step->is<UninstallStep::Working>()  ? QStringLiteral("working")
                   : step->is<UninstallStep::Finished>() ? QStringLiteral("finished")
                                                         : QStringLiteral("unplanned");
  // The review keeps its expanded application and running test while the step stays there.
  if (screen == screen_ && screen == QStringLiteral("review")) return;
  screen_ = screen;
  // The old screen may be the sender of what changed the step (its own button): it goes
  // once that signal has returned.
  if (content_) {
    // It is hidden at once, so it never shows beside the new screen before it is deleted.
    content_->hide();
    content_->deleteLater();
  }
  // Cleared on every rebuild; only the review case sets it again.
  review_ = nullptr;

  if (const auto* loading = step->get<UninstallStep::Loading>()) {
    content_ = new QWidget;
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(12);
    auto* spinner = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator rather than a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    v->addWidget(spinner, 0, Qt::AlignHCenter);
    const QString text = loading->apps.size() == 1
                             ? QStringLiteral("Finding everything ") + qs(loading->apps.front().name) + " owns…"
                             : QStringLiteral("Finding everything %1 apps own…").arg(loading->apps.size());
    v->addWidget(textLabel(text, ui::TextStyle::body, ui::LabelStyle::secondary), 0, Qt::AlignHCenter);
  } else if (const auto* review = step->get<UninstallStep::Review>()) {
    review_ = new ReviewPlans(state_, running_, *review);
    content_ = review_;
  } else if (const auto* working = step->get<UninstallStep::Working>()) {
    content_ = new QWidget;
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(14);
    auto* bar = new QProgressBar;
    // The range is at least 0 to 1, and the value is clamped into it. Examples: a total of 0 gives
    // a range of 0..1 with value 0; 7 done of 5 shows 5.
    bar->setRange(0, static_cast<int>(std::max<int64_t>(working->total, 1)));
    bar->setValue(static_cast<int>(std::min<int64_t>(working->done, std::max<int64_t>(working->total, 1))));
    bar->setTextVisible(false);
    v->addWidget(bar);
    // The text uses the raw counts, unclamped.
    v->addWidget(textLabel(QStringLiteral("Removing %1 of %2…").arg(working->done).arg(working->total),
                           ui::TextStyle::body, ui::LabelStyle::secondary),
                 0, Qt::AlignHCenter);
  } else if (const auto* finished = step->get<UninstallStep::Finished>()) {
    const UninstallOutcomeText text = uninstallOutcomeText(*finished);
    content_ = new QWidget;
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(10);
    // The green seal appears only when nothing was kept; otherwise an orange warning symbol is
    // shown.
    auto* symbol = text.allUninstalled
                       ? new ui::SymbolView(QStringLiteral("checkmark.seal.fill"), 40, SystemColor::green)
                       : new ui::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 40, SystemColor::orange);
    symbol->setObjectName(QStringLiteral("outcomeSymbol"));
    v->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* headline = wrappedLabel(text.headline, ui::TextStyle::title2, ui::LabelStyle::primary);
    // Restyled here because wrappedLabel takes no weight.
    ui::setTextStyle(headline, ui::TextStyle::title2, QFont::DemiBold);
    headline->setObjectName(QStringLiteral("outcomeHeadline"));
    v->addWidget(headline);
    if (!text.keptLine.isEmpty()) {
      auto* kept = new ui::SymbolLabel(QStringLiteral("exclamationmark.triangle"), text.keptLine);
      kept->setObjectName(QStringLiteral("keptLine"));
      kept->setTextStyle(ui::TextStyle::callout);
      kept->setTint(SystemColor::orange);
      v->addWidget(kept, 0, Qt::AlignHCenter);
    }
    // Nothing moved, nothing to say about the Trash.
    if (finished->freed > 0) {
      auto* moved = wrappedLabel(QStringLiteral("Moved ") + Format::fileSize(finished->freed) +
                                     " to the Trash — empty it to get the space back",
                                 ui::TextStyle::body, ui::LabelStyle::secondary);
      moved->setObjectName(QStringLiteral("movedLine"));
      ui::markFigure(moved);
      v->addWidget(moved);
    }
    if (!text.failedLine.isEmpty()) {
      auto* failed = new ui::SymbolLabel(QStringLiteral("exclamationmark.circle"), text.failedLine);
      failed->setObjectName(QStringLiteral("failedLine"));
      ui::markFigure(failed->label());
      failed->setTextStyle(ui::TextStyle::callout);
      failed->setTint(SystemColor::orange);
      v->addWidget(failed, 0, Qt::AlignHCenter);
      // Lists the named failures and any "more" line. Each gets as its tooltip the failure path at
      // the same index, whenever one exists.
      for (qsizetype i = 0; i < text.failures.size(); ++i) {
        auto* reason = wrappedLabel(text.failures[i], ui::TextStyle::caption, ui::LabelStyle::secondary);
        reason->setObjectName(QStringLiteral("failureReason"));
        if (static_cast<size_t>(i) < finished->failures.size()) reason->setToolTip(qs(finished->failures[i].path));
        v->addWidget(reason);
      }
    }
    v->addSpacing(6);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] { state_.setUninstallStep(std::nullopt); });
    v->addWidget(done, 0, Qt::AlignHCenter);
  } else if (const auto* unplanned = step->get<UninstallStep::Unplanned>()) {
    content_ = new QWidget;
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(10);
    auto* symbol = new ui::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 40, SystemColor::orange);
    symbol->setObjectName(QStringLiteral("outcomeSymbol"));
    v->addWidget(symbol, 0, Qt::AlignHCenter);
    std::vector<QString> names;
    for (const std::string& name : unplanned->names) names.push_back(qs(name));
    auto* headline = wrappedLabel(QStringLiteral("No uninstall plan for ") + Format::list(names),
                                  ui::TextStyle::title2, ui::LabelStyle::primary);
    ui::setTextStyle(headline, ui::TextStyle::title2, QFont::DemiBold);
    headline->setObjectName(QStringLiteral("outcomeHeadline"));
    v->addWidget(headline);
    // The engine's reason, or a default when it gave none, is followed by "Nothing was removed."
    auto* reason = wrappedLabel(qs(unplanned->reason.value_or("The engine returned no plan for this app.")) +
                                    QStringLiteral(" Nothing was removed."),
                                ui::TextStyle::body, ui::LabelStyle::secondary);
    reason->setObjectName(QStringLiteral("unplannedReason"));
    v->addWidget(reason);
    v->addSpacing(6);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] { state_.setUninstallStep(std::nullopt); });
    v->addWidget(done, 0, Qt::AlignHCenter);
  }
  // Matches the sheet's fixed width of 480.
  content_->setFixedWidth(480);
  layout()->addWidget(content_);
  // A button made the default before it was in the sheet stays the one Return presses: the
  // sheet learns of it now, rather than taking the first other button (Cancel) for it.
  for (QPushButton* button : content_->findChildren<QPushButton*>()) {
    if (!button->isDefault()) continue;
    button->setDefault(false);
    button->setDefault(true);
  }
  // Shown explicitly, so the new screen appears even when the dialog is already visible.
  content_->show();
}

}  // namespace velloran
