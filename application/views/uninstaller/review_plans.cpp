/*
 * Builds the uninstall review: a header with totals, a scrolling list of each plan's footprint,
 * and a footer with notes and buttons. With one plan the footprint is shown directly. With
 * several, each gets a `PlanLabel` over a `DisclosureClip`, and `expandedAppPath_` keeps at most
 * one open. Running-application signals rebuild the warning rows and enable or disable the
 * Uninstall button. Cancel and Uninstall act on `AppState`. `shortenList` and `restoreListHeight`
 * let the surrounding sheet trade list height for room.
 */
#include "review_plans.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app_state.hpp"
#include "application_icon.hpp"
#include "disclosure_clip.hpp"
#include "kit.hpp"
#include "plan_label.hpp"
#include "running_apps.hpp"
#include "uninstall_sheet.hpp"
#include "uninstall_sheet_rules.hpp"

namespace velloran {

using ui::qs;

namespace {

// The list of paths is at most this tall, and where the window is short at least this tall.
constexpr int kListHeight = 320;
// The floor `shortenList` never goes below.
constexpr int kShortestList = 96;

// A figure (a size, a count) in the secondary colour: never shortened.
QLabel* figureLabel(const QString& text, ui::TextStyle style) {
  QLabel* label = ui::textLabel(text, style, nullptr, ui::LabelStyle::secondary);
  ui::markFigure(label);
  return label;
}

// Counts the entries of every plan, for the header's item total.
uint64_t entryCount(const std::vector<UninstallPlan>& plans) {
  uint64_t n = 0;
  for (const UninstallPlan& p : plans) n += p.entries.size();
  return n;
}

// The footprint of one plan: a block per kind, largest first.
QWidget* footprint(const UninstallPlan& plan) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(14);
  for (const FootprintGroup& group : footprintGroups(plan)) {
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    // The kind's name is shown upper-cased as the block's heading.
    QLabel* kind = ui::textLabel(qs(group.kind).toUpper(), ui::TextStyle::caption, nullptr, QFont::DemiBold);
    ui::setLabelStyle(kind, ui::LabelStyle::secondary);
    block->addWidget(kind);
    for (const FootprintEntry& entry : group.entries) {
      auto* row = new QHBoxLayout;
      // What goes is read whole: a long path wraps, between any two characters if it must.
      QLabel* path = ui::textLabel(ui::wholeName(qs(entry.path)), ui::TextStyle::callout, nullptr, std::nullopt, true);
      path->setObjectName(QStringLiteral("footprintPath"));
      // The tooltip carries the unbroken path.
      path->setToolTip(ui::plainToolTip(qs(entry.path)));
      row->addWidget(path, 1);
      // Top alignment keeps the size beside the first line when the path wraps.
      row->addWidget(figureLabel(Format::fileSize(entry.sizeBytes), ui::TextStyle::callout), 0, Qt::AlignTop);
      block->addLayout(row);
    }
    v->addLayout(block);
  }
  return w;
}

}  // namespace

ReviewPlans::ReviewPlans(AppState& state, platform::RunningApps& runningApps, const UninstallStepReview& review,
                         QWidget* parent)
    : QWidget(parent), state_(state), running_(runningApps), plans_(review.plans) {
  // The first plan starts open; with no plans nothing is open.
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
    // With several plans, the header still shows the first one's icon.
    if (!plans_.empty()) h->addWidget(applicationIconLabel(plans_.front().app.path, 40));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // One plan names its application; several give a count, e.g. "Uninstall 3 apps".
    const QString title = plans_.size() == 1 ? QStringLiteral("Uninstall ") + ui::wholeName(qs(plans_.front().app.name))
                                             : QStringLiteral("Uninstall %1 apps").arg(plans_.size());
    uint64_t bytes = 0;
    for (const UninstallPlan& p : plans_) bytes += p.totalBytes;
    // The application that goes is named whole: a long name wraps.
    QLabel* titleLabel = ui::textLabel(title, ui::TextStyle::title3, nullptr, QFont::DemiBold, true);
    ui::setLabelStyle(titleLabel, ui::LabelStyle::primary);
    titleLabel->setObjectName(QStringLiteral("title"));
    titles->addWidget(titleLabel);
    titles->addWidget(figureLabel(
        Format::itemCount(static_cast<int64_t>(entryCount(plans_))) + QStringLiteral(" · ") + Format::fileSize(bytes),
        ui::TextStyle::body));
    h->addLayout(titles, 1);
    v->addWidget(header);
  }
  v->addWidget(new ui::Hairline(this));

  // What each application leaves.
  {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always on keeps the body's width fixed as plans open and close, so
    // wrapped paths do not reflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long paths wrap instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* b = new QVBoxLayout(body);
    b->setContentsMargins(20, 20, 20, 20);
    b->setSpacing(14);
    // A single plan has nothing to toggle, so it gets no label or clip.
    if (plans_.size() == 1) {
      b->addWidget(footprint(plans_.front()));
    } else {
      for (const UninstallPlan& plan : plans_) {
        // The path is copied so the lambda holds its own string.
        const std::string path = plan.app.path;
        auto* group = new QVBoxLayout;
        group->setSpacing(6);
        auto* label = new PlanLabel(plan, [this, path] { toggle(path); });
        group->addWidget(label);
        // Only the initially open plan starts expanded, so the first layout already has its
        // height.
        auto* content = new DisclosureClip(footprint(plan), expandedAppPath_ == path);
        content->setObjectName(QStringLiteral("footprint"));
        group->addWidget(content);
        footprints_.emplace_back(path, content);
        arrows_.emplace_back(path, label->arrow());
        b->addLayout(group);
      }
    }
    b->addStretch();
    scroll->setWidget(body);
    // `shortenList` lowers this cap and `restoreListHeight` puts it back.
    scroll->setMaximumHeight(kListHeight);
    list_ = scroll;
    v->addWidget(scroll);
  }
  v->addWidget(new ui::Hairline(this));

  // Footer.
  {
    auto* footer = new QWidget;
    auto* f = new QVBoxLayout(footer);
    f->setContentsMargins(16, 16, 16, 16);
    f->setSpacing(8);
    if (!review.droppedNames.empty()) {
      std::vector<QString> names;
      for (const std::string& n : review.droppedNames) names.push_back(ui::wholeName(qs(n)));
      auto* label = new ui::SymbolLabel(
          QStringLiteral("exclamationmark.triangle"),
          QStringLiteral("No uninstall plan for ") + Format::list(names) + QStringLiteral(" — left untouched"));
      label->setTextStyle(ui::TextStyle::callout);
      label->setTint(SystemColor::orange);
      label->label()->setWordWrap(true);  // long names wrap within the sheet, whole
      // The engine's reason is used when one was given, otherwise a fixed sentence.
      label->setToolTip(review.dropReason ? ui::plainToolTip(qs(*review.dropReason))
                                          : QStringLiteral("The engine returned no plan for this app."));
      label->setObjectName(QStringLiteral("droppedNote"));
      f->addWidget(label);
    }
    // Filled and refilled by `updateRunning`.
    runningRows_ = new QVBoxLayout;
    runningRows_->setSpacing(8);
    f->addLayout(runningRows_);

    auto* buttons = new QHBoxLayout;
    auto* trashNote = new ui::SymbolLabel(QStringLiteral("arrow.uturn.backward"),
                                          QStringLiteral("Everything moves to the Trash — recoverable"));
    trashNote->setObjectName(QStringLiteral("trashNote"));
    trashNote->setTextStyle(ui::TextStyle::callout);
    trashNote->setTint(ui::LabelStyle::secondary);
    trashNote->label()->setWordWrap(true);  // beside the two buttons it may need a second line
    trashRow_ = trashNote;
    buttons->addWidget(trashRow_);
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    uninstall_ = new QPushButton(plans_.size() == 1 ? QStringLiteral("Uninstall")
                                                    : QStringLiteral("Uninstall %1 Apps").arg(plans_.size()));
    uninstall_->setObjectName(QStringLiteral("uninstallButton"));
    uninstall_->setDefault(true);
    // Red: the applications leave. Disabled while one of them runs, and plainly so.
    ui::makeProminent(uninstall_, SystemColor::red);
    buttons->addWidget(cancel_);
    buttons->addWidget(uninstall_);
    f->addLayout(buttons);
    v->addWidget(footer);
  }

  // Cancelling clears the uninstall step in the shared state.
  connect(cancel_, &QPushButton::clicked, this, [this] { state_.setUninstallStep(std::nullopt); });
  connect(uninstall_, &QPushButton::clicked, this, [this] { state_.confirmUninstall(); });
  // Any launch or termination, of whatever application, rebuilds the running rows.
  connect(&running_, &platform::RunningApps::launched, this, [this] {
    ++processTick_;
    updateRunning();
  });
  connect(&running_, &platform::RunningApps::terminated, this, [this] {
    ++processTick_;
    updateRunning();
  });
  // No animation at construction; this also sets every arrow to match.
  updateExpanded(false);
  updateRunning();
}

std::vector<InstalledApp> ReviewPlans::runningApps() const {
  std::vector<InstalledApp> out;
  for (const UninstallPlan& plan : plans_)
    if (running_.isRunning(plan.app.bundleId)) out.push_back(plan.app);
  return out;
}

void ReviewPlans::toggle(const std::string& appPath) {
  // Clicking the open plan closes it. Clicking another opens that one, and `updateExpanded` closes
  // the rest.
  if (expandedAppPath_ == appPath) {
    expandedAppPath_.reset();
  } else {
    expandedAppPath_ = appPath;
  }
  updateExpanded(UninstallSheet::animationsEnabled());
}

void ReviewPlans::restoreListHeight() {
  list_->setMaximumHeight(kListHeight);
  updateGeometry();  // the sheet around the review asks its height again
}

bool ReviewPlans::shortenList(int points) {
  // The usable height is the smaller of the actual height and the cap. From 320, shortening by 100
  // gives 220, and by 300 gives 96. At 96 already, `shorter` is not below `height`, so it reports
  // false and changes nothing.
  const int height = std::min(list_->height(), list_->maximumHeight());
  const int shorter = std::max(kShortestList, height - points);
  if (points <= 0 || shorter >= height) return false;
  list_->setMaximumHeight(shorter);
  // Asks the sheet around the review to lay out again.
  updateGeometry();
  return true;
}

void ReviewPlans::updateExpanded(bool animate) {
  // Every clip is told its state each time; one already there, or on its way, returns without
  // restarting.
  for (const auto& [path, clip] : footprints_) clip->setExpanded(expandedAppPath_ == path, animate);
  for (const auto& [path, arrow] : arrows_)
    arrow->setSymbol(expandedAppPath_ == path ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
}

void ReviewPlans::updateRunning() {
  // Takes every item out and deletes its row widget together with that widget's children,
  // including the Quit button.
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
    auto* warning =
        new ui::SymbolLabel(QStringLiteral("exclamationmark.triangle"), ui::wholeName(qs(app.name)) + " is running");
    warning->setTextStyle(ui::TextStyle::callout);
    warning->setTint(SystemColor::orange);
    warning->label()->setWordWrap(true);
    auto* quit = new QPushButton(QStringLiteral("Quit ") + qs(app.name));
    quit->setObjectName(QStringLiteral("quitButton"));
    ui::setTextStyle(quit, ui::TextStyle::caption);
    const std::string bundleId = app.bundleId;
    // Only a request: the row disappears when the `terminated` signal arrives and the rows are
    // rebuilt.
    connect(quit, &QPushButton::clicked, this, [this, bundleId] { running_.requestQuit(bundleId); });
    h->addWidget(warning);
    h->addWidget(quit);
    h->addStretch();
    runningRows_->addWidget(row);
  }
  // The trash note and the Uninstall button come back only once no plan's application is running.
  trashRow_->setVisible(running.empty());
  uninstall_->setEnabled(running.empty());
}

}  // namespace velloran
