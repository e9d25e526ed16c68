/*
 * A window-modal dialog that shows one screen for the current uninstall step and rebuilds it
 * whenever AppState reports a step change. rebuild swaps the content widget for a new one, except
 * that a review stays in place while the step remains a review. An event filter on the parent's
 * window recentres the sheet on every resize, move and show, first asking the review to shorten
 * its path list when the window is too short. reject refuses Escape during the Working step, and
 * the Done buttons clear the step, which leaves rebuild with nothing to draw.
 */
#include "uninstall_sheet.hpp"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "app_state.hpp"
#include "kit.hpp"
#include "uninstall_sheet_rules.hpp"

namespace velloran {

using ui::qs;

namespace {

// The setter and getter are static, so this one switch is shared by every sheet.
bool animationsOn = true;

// The room the sheet leaves between itself and the window's top and bottom edges.
constexpr int kWindowMargin = 8;

// A text that may run over several lines, centred.
QLabel* centredLabel(const QString& text, ui::TextStyle style, ui::LabelStyle tint,
                     std::optional<QFont::Weight> weight = std::nullopt) {
  QLabel* label = ui::textLabel(text, style, nullptr, weight, true);
  ui::setLabelStyle(label, tint);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// The column of a screen, `margin` from the sheet's edges.
QVBoxLayout* screenColumn(QWidget* screen, int margin, int spacing) {
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(spacing);
  return column;
}

// The top of an outcome: a green seal when everything went, else an orange warning, over the
// headline.
void addOutcomeHead(QVBoxLayout* column, bool allWent, const QString& headline) {
  auto* symbol = allWent ? new ui::SymbolView(QStringLiteral("checkmark.seal.fill"), 40, SystemColor::green)
                         : new ui::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 40, SystemColor::orange);
  symbol->setObjectName(QStringLiteral("outcomeSymbol"));
  column->addWidget(symbol, 0, Qt::AlignHCenter);
  QLabel* label = centredLabel(headline, ui::TextStyle::title2, ui::LabelStyle::primary, QFont::DemiBold);
  label->setObjectName(QStringLiteral("outcomeHeadline"));
  column->addWidget(label);
}

// The foot of an outcome: "Done", which ends the uninstall.
void addDoneButton(QVBoxLayout* column, AppState& state, QObject* context) {
  column->addSpacing(6);
  auto* done = new QPushButton(QStringLiteral("Done"));
  done->setObjectName(QStringLiteral("doneButton"));
  done->setDefault(true);
  // The lambda holds `state` by reference, so the AppState must outlive the button. `context` ties
  // the connection to the sheet, ending it when the sheet goes.
  QObject::connect(done, &QPushButton::clicked, context, [&state] { state.setUninstallStep(std::nullopt); });
  column->addWidget(done, 0, Qt::AlignHCenter);
}

}  // namespace

void UninstallSheet::setAnimationsEnabled(bool enabled) { animationsOn = enabled; }
bool UninstallSheet::animationsEnabled() { return animationsOn; }

UninstallSheet::UninstallSheet(AppState& state, platform::RunningApps& runningApps, QWidget* parent)
    : QDialog(parent), state_(state), running_(runningApps) {
  setWindowModality(Qt::WindowModal);
  // With no close button, dismissal is left to reject (Escape) and the screens' own buttons.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setFixedWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // SetFixedSize makes the dialog take each screen's size hint, so after layout()->activate() its
  // height is the current screen's height, which placeWithinWindow measures.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Without a parent there is no window to follow, and placeWithinWindow returns at once.
  if (parent) {
    window_ = parent->window();
    window_->installEventFilter(this);
  }
  connect(&state_, &AppState::uninstallStepChanged, this, &UninstallSheet::rebuild);
  // The step may already be set when the sheet is made, so the first screen is built here rather
  // than waiting for a signal.
  rebuild();
  new ui::SheetEdge(this);
}

bool UninstallSheet::eventFilter(QObject* watched, QEvent* event) {
  // A resize refits and recentres; a move only recentres, since the window's height is unchanged.
  if (watched == window_ && event->type() == QEvent::Resize) placeWithinWindow();
  if (watched == window_ && event->type() == QEvent::Move) placeWithinWindow(false);
  return QDialog::eventFilter(watched, event);
}

void UninstallSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeWithinWindow();
}

void UninstallSheet::placeWithinWindow(bool fit) {
  // window_ is a QPointer and reads null once the window is gone; nothing is placed before a
  // screen exists.
  if (!window_ || window_ == this || !content_) return;
  const QRect area = window_->geometry();
  const QSize decoration = frameGeometry().size() - geometry().size();  // a title bar, if any
  // A window 600 high with no decoration leaves room for 600 − 16 = 584.
  const int room = area.height() - 2 * kWindowMargin - decoration.height();
  if (review_ && fit) {
    // Restoring first lets the list grow back when the window has become taller.
    review_->restoreListHeight();
    // The paths' list gives up what the sheet needs; a wrapping name may change the sheet's
    // height once more as the list shortens.
    for (int pass = 0; pass < 3; ++pass) {
      layout()->activate();
      // Each pass asks for the current excess: a sheet 700 high with room 584 asks the list for
      // 116 points. The loop ends when the sheet fits, when the list can give no more, or after
      // three passes.
      if (height() <= room || !review_->shortenList(height() - room)) break;
    }
  }
  layout()->activate();
  const QSize frame = size() + decoration;
  // The vertical offset is clamped at 0, so a sheet taller than the window lines up with its top:
  // window at y 100, height 600, frame 700 gives y 100.
  move(area.x() + (area.width() - frame.width()) / 2, area.y() + std::max(0, (area.height() - frame.height()) / 2));
}

void UninstallSheet::reject() {
  const auto& step = state_.uninstallStep();
  // Only Working blocks; with no step or any other step, QDialog closes the sheet and emits
  // finished.
  if (step && step->is<UninstallStep::Working>()) return;
  QDialog::reject();
}

void UninstallSheet::rebuild() {
  const auto& step = state_.uninstallStep();
  if (!step) return;  // closing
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
    content_->hide();
    content_->deleteLater();
  }
  // Cleared so that placeWithinWindow does not fit a review that is on its way out.
  review_ = nullptr;

  if (const auto* loading = step->get<UninstallStep::Loading>()) {
    content_ = new QWidget;
    QVBoxLayout* v = screenColumn(content_, 40, 12);
    auto* spinner = new QProgressBar;
    // A range of 0 to 0 turns the bar into a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    v->addWidget(spinner, 0, Qt::AlignHCenter);
    const QString text =
        loading->apps.size() == 1
            ? QStringLiteral("Finding everything ") + ui::wholeName(qs(loading->apps.front().name)) + " owns…"
            : QStringLiteral("Finding everything %1 apps own…").arg(loading->apps.size());
    v->addWidget(centredLabel(text, ui::TextStyle::body, ui::LabelStyle::secondary));
  } else if (const auto* review = step->get<UninstallStep::Review>()) {
    review_ = new ReviewPlans(state_, running_, *review);
    content_ = review_;
  } else if (const auto* working = step->get<UninstallStep::Working>()) {
    content_ = new QWidget;
    QVBoxLayout* v = screenColumn(content_, 32, 14);
    auto* bar = new QProgressBar;
    // The maximum is at least 1 and the value is clamped to it: total 0 gives range 0–1 at 0, and
    // total 5 with done 7 shows 5.
    bar->setRange(0, static_cast<int>(std::max<int64_t>(working->total, 1)));
    bar->setValue(static_cast<int>(std::min<int64_t>(working->done, std::max<int64_t>(working->total, 1))));
    bar->setTextVisible(false);
    v->addWidget(bar);
    v->addWidget(ui::textLabel(QStringLiteral("Removing %1 of %2…").arg(working->done).arg(working->total),
                               ui::TextStyle::body, nullptr, ui::LabelStyle::secondary),
                 0, Qt::AlignHCenter);
  } else if (const auto* finished = step->get<UninstallStep::Finished>()) {
    // Each optional line below appears only when its text is non-empty.
    const UninstallOutcomeText text = uninstallOutcomeText(*finished);
    content_ = new QWidget;
    QVBoxLayout* v = screenColumn(content_, 32, 10);
    addOutcomeHead(v, text.allUninstalled, text.headline);
    if (!text.keptLine.isEmpty()) {
      auto* kept = new ui::SymbolLabel(QStringLiteral("exclamationmark.triangle"), text.keptLine);
      kept->setObjectName(QStringLiteral("keptLine"));
      kept->setTextStyle(ui::TextStyle::callout);
      kept->setTint(SystemColor::orange);
      v->addWidget(kept, 0, Qt::AlignHCenter);
    }
    if (!text.keptDataLine.isEmpty()) {
      QLabel* keptData = centredLabel(text.keptDataLine, ui::TextStyle::body, ui::LabelStyle::secondary);
      keptData->setObjectName(QStringLiteral("keptDataLine"));
      v->addWidget(keptData);
    }
    // Nothing moved, nothing to say about the Trash.
    if (finished->freed > 0) {
      QLabel* moved = centredLabel(QStringLiteral("Moved ") + Format::unbreakable(Format::fileSize(finished->freed)) +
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
      // The list may end with an "and N more" row. Only rows with a matching failure record get a
      // path tooltip: 5 failures give 4 rows, and rows 0 to 2 get tooltips.
      for (qsizetype i = 0; i < text.failures.size(); ++i) {
        QLabel* reason = centredLabel(text.failures[i], ui::TextStyle::caption, ui::LabelStyle::secondary);
        reason->setObjectName(QStringLiteral("failureReason"));
        if (static_cast<size_t>(i) < finished->failures.size())
          reason->setToolTip(ui::plainToolTip(qs(finished->failures[i].path)));
        v->addWidget(reason);
      }
    }
    addDoneButton(v, state_, this);
  } else if (const auto* unplanned = step->get<UninstallStep::Unplanned>()) {
    content_ = new QWidget;
    QVBoxLayout* v = screenColumn(content_, 32, 10);
    std::vector<QString> names;
    for (const std::string& name : unplanned->names) names.push_back(ui::wholeName(qs(name)));
    addOutcomeHead(v, false, QStringLiteral("No uninstall plan for ") + Format::list(names));
    // The fixed sentence stands in when no reason is given; "Nothing was removed." is appended
    // either way.
    QLabel* reason = centredLabel(qs(unplanned->reason.value_or("The engine returned no plan for this app.")) +
                                      QStringLiteral(" Nothing was removed."),
                                  ui::TextStyle::body, ui::LabelStyle::secondary);
    reason->setObjectName(QStringLiteral("unplannedReason"));
    v->addWidget(reason);
    addDoneButton(v, state_, this);
  }
  // The name is the screen word plus "Screen", such as "reviewScreen".
  content_->setObjectName(screen_ + QStringLiteral("Screen"));
  content_->setFixedWidth(480);
  layout()->addWidget(content_);
  // A button made the default before it was in the sheet stays the one Return presses: the
  // sheet learns of it now, rather than taking the first other button (Cancel) for it.
  for (QPushButton* button : content_->findChildren<QPushButton*>()) {
    if (!button->isDefault()) continue;
    button->setDefault(false);
    button->setDefault(true);
  }
  content_->show();
  // The new screen's height differs, so the sheet is fitted and centred again.
  placeWithinWindow();
}

}  // namespace velloran
