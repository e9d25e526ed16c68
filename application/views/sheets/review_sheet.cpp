/*
 * Shows the clean flow in one window-modal dialog whose content follows AppState's clean phase.
 * While reviewing, it shows the selection grouped by category; while working, a progress bar; when
 * finished, the outcome, with an optional Empty Trash. Six AppState signals call refresh, which
 * throws the content widget away and rebuilds it from the current state; with no phase the content
 * is empty. The buttons act only through AppState (confirmClean, setCleanPhase(nullopt),
 * emptyTrash), so the sheet redraws when the state signals a change rather than editing itself.
 * Escape and the window's close are refused while a clean is working.
 */
#include "review_sheet.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "category_style.hpp"
#include "format.hpp"
#include "kit.hpp"

namespace velloran {

using ui::LabelStyle;
using ui::textLabel;

using ui::TextStyle;

namespace {

// Used both for the dialog's fixed width and for each rebuilt content widget.
constexpr int kWidth = 480;
// At most five item rows per group; the rest become one "and N more" line.
constexpr int kShownItems = 5;

QString bytesText(uint64_t bytes) { return Format::fileSize(bytes); }
using ui::qs;

// Returns the same label so that styling can be nested around a constructor call.
QLabel* secondary(QLabel* label) {
  ui::setLabelStyle(label, LabelStyle::secondary);
  return label;
}

ui::SymbolLabel* symbolLabel(const QString& symbol, const QString& text, ui::Tint tint, QWidget* parent) {
  auto* label = new ui::SymbolLabel(symbol, text, parent);
  label->setTextStyle(TextStyle::callout);
  label->setTint(tint);
  return label;
}

// A line of a group's evidence. Long evidence wraps: a line wider than the sheet would push
// every size out of sight.
ui::SymbolLabel* evidenceLabel(const QString& symbol, const QString& text, QWidget* parent) {
  auto* label = symbolLabel(symbol, text, LabelStyle::secondary, parent);
  label->label()->setWordWrap(true);
  return label;
}

QLabel* figure(QLabel* label) {
  ui::markFigure(label);
  return label;
}

}  // namespace

ReviewSheet::ReviewSheet(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("ReviewSheet"));
  setWindowTitle(QStringLiteral("Review before cleaning"));
  // Window-modal: it blocks only the window behind it, not the whole application.
  setWindowModality(Qt::WindowModal);
  setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  // Only the width is fixed. The height comes from SetFixedSize and the current content.
  setFixedWidth(kWidth);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->setSizeConstraint(QLayout::SetFixedSize);

  // Each of these signals rebuilds the whole content, so a change to the selection, the disk or
  // the Trash during review shows at once.
  for (auto signal : {&AppState::cleanPhaseChanged, &AppState::categoriesChanged, &AppState::selectionChanged,
                      &AppState::permanentDeleteChanged, &AppState::diskChanged, &AppState::trashChanged}) {
    connect(&state_, signal, this, &ReviewSheet::refresh);
  }
  refresh();
  new ui::SheetEdge(this);
}

// Permanent deletion wins whatever the counts. Otherwise the counts pick the wording: with 3
// selected, 3 scratch paths give "Clean" (direct), 0 give "Move to Trash", and 1 gives the mixed
// "Clean". With 0 selected and 0 scratch, the counts are equal, so the direct wording shows.
ReviewSheet::Footer ReviewSheet::footer(bool permanentDelete, size_t scratchPaths, size_t selectedPaths) {
  if (permanentDelete) {
    return {QStringLiteral("Deleted permanently — this can't be undone"), QStringLiteral("exclamationmark.triangle"),
            QStringLiteral("Delete Permanently")};
  }
  if (scratchPaths == selectedPaths) {
    return {QStringLiteral("Deleted directly — apps and tools rebuild all of it"),
            QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Clean")};
  }
  if (scratchPaths == 0) {
    return {QStringLiteral("Items move to Trash and can be restored until you empty it"),
            QStringLiteral("arrow.uturn.backward"), QStringLiteral("Move to Trash")};
  }
  return {QStringLiteral("Rebuildable data is deleted; your files go to the Trash"),
          QStringLiteral("arrow.uturn.backward"), QStringLiteral("Clean")};
}

QString ReviewSheet::afterEffectLine(const Evidence& evidence, bool permanentDelete) {
  // The evidence is written for the usual way out, in which items that do not come back go to
  // the Trash ("Moved to Trash so you can recover it if needed"); permanent deletion takes
  // that way away.
  static const QRegularExpression trash(QStringLiteral("\\btrash\\b"), QRegularExpression::CaseInsensitiveOption);
  const QString words = qs(evidence.afterEffect);
  // Whole word, any case: "Moved to Trash" matches, while "Trashed" and "trashcan" do not. Only
  // under permanent deletion is the line replaced.
  if (permanentDelete && trash.match(words).hasMatch())
    return QStringLiteral("Deleted permanently — it can't be recovered");
  return words;
}

// True only when a phase is set and it is Working.
bool ReviewSheet::working() const { return state_.cleanPhase() && state_.cleanPhase()->is<CleanPhase::Working>(); }

void ReviewSheet::reject() {
  const auto& phase = state_.cleanPhase();
  // With no phase, or during a clean, Escape does nothing. Otherwise it clears the phase; the
  // dialog itself is not hidden here.
  if (!phase || phase->is<CleanPhase::Working>()) return;
  state_.setCleanPhase(std::nullopt);
}

void ReviewSheet::closeEvent(QCloseEvent* event) {
  // The window's own close stands for Escape: never while a clean runs.
  if (working()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void ReviewSheet::refresh() {
  if (content_) {
    content_->hide();
    // deleteLater rather than delete: a button in the old content may still be delivering the
    // click that changed the state and led here.
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("content"));
  content_->setFixedWidth(kWidth);
  auto* layout = new QVBoxLayout(content_);
  const auto& phase = state_.cleanPhase();
  // A phase outside the three handled kinds, like no phase at all, leaves the new content empty.
  if (phase) {
    if (phase->is<CleanPhase::Reviewing>()) {
      buildReviewing(layout);
    } else if (const auto* w = phase->get<CleanPhase::Working>()) {
      buildWorking(layout, *w);
    } else if (const auto* f = phase->get<CleanPhase::Finished>()) {
      buildFinished(layout, *f);
    }
  }
  // The old content is already hidden, so only the new one takes room in the outer layout.
  static_cast<QVBoxLayout*>(this->layout())->addWidget(content_);
  content_->show();  // children added to a sheet on screen start hidden
  // A confirmation belongs to the outcome it was asked from.
  if (confirmation_ && !(phase && phase->is<CleanPhase::Finished>())) confirmation_->reject();
}

// ---- Reviewing

void ReviewSheet::buildReviewing(QVBoxLayout* layout) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A minimum only, so a long list can grow the review beyond 340.
  content_->setMinimumHeight(340);
  const bool permanent = state_.permanentDelete();

  auto* header = new QWidget(content_);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(20, 20, 20, 20);
  headerLayout->setSpacing(4);
  auto* title = textLabel(QStringLiteral("Review before cleaning"), TextStyle::title3, header, QFont::DemiBold);
  title->setObjectName(QStringLiteral("title"));
  headerLayout->addWidget(title);
  uint64_t selectedBytes = 0;
  for (const CategoryResult& category : state_.categories()) {
    for (const Item& item : category.items) {
      // Sums the sizes of the items whose path is in the selection. With two selected items of 1
      // GB and 2 GB, the summary shows 3 GB across the selection's size in items.
      if (state_.selection().count(item.path)) selectedBytes += item.sizeBytes;
    }
  }
  auto* summary = figure(secondary(textLabel(bytesText(selectedBytes) + QStringLiteral(" across ") +
                                                 Format::itemCount(static_cast<int64_t>(state_.selection().size())),
                                             TextStyle::body, header)));
  summary->setObjectName(QStringLiteral("summary"));
  headerLayout->addWidget(summary);
  layout->addWidget(header);

  // The red warning shows only under permanent deletion.
  if (permanent) layout->addWidget(permanentWarning());
  layout->addWidget(new ui::Hairline(content_));

  auto* scroll = new QScrollArea(content_);
  scroll->setObjectName(QStringLiteral("groups"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* list = new QWidget(scroll);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(20, 20, 20, 20);
  listLayout->setSpacing(16);
  for (const CategoryResult& category : state_.categories()) {
    const std::vector<Item> items = state_.selectedItems(category.category);
    // Categories with nothing selected are skipped, so groupView never receives an empty list.
    if (!items.empty()) listLayout->addWidget(groupView(category, items));
  }
  listLayout->addStretch(1);
  scroll->setWidget(list);
  list->adjustSize();
  // The list's wanted height, clamped between 60 and 380: a hint of 900 gives 380, 40 gives 60,
  // 200 stays 200. Beyond 380 the list scrolls.
  scroll->setFixedHeight(std::min(380, std::max(60, list->sizeHint().height())));
  layout->addWidget(scroll, 1);
  layout->addWidget(new ui::Hairline(content_));

  // The scratch count against the selection size picks the footer wording, as in footer().
  const Footer f = footer(permanent, state_.selectedScratchPaths().size(), state_.selection().size());
  auto* bar = new QWidget(content_);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(16, 16, 16, 16);
  auto* footerLabel =
      symbolLabel(f.symbol, f.text, permanent ? ui::Tint(SystemColor::red) : ui::Tint(LabelStyle::secondary), bar);
  footerLabel->setObjectName(QStringLiteral("footer"));
  footerLabel->label()->setWordWrap(true);
  barLayout->addWidget(footerLabel);
  barLayout->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), bar);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(cancel, &QPushButton::clicked, this, [this] { state_.setCleanPhase(std::nullopt); });
  barLayout->addWidget(cancel);
  auto* primary = new QPushButton(f.action, bar);
  primary->setObjectName(QStringLiteral("primaryButton"));
  // A permanent deletion cannot be undone: Return keeps everything, as on every such
  // confirmation; the red button has to be pressed on purpose.
  primary->setDefault(!permanent);
  // Exactly one default: Cancel under permanent deletion, the primary button otherwise.
  cancel->setDefault(permanent);
  ui::makeProminent(primary, permanent ? SystemColor::red : SystemColor::blue);
  connect(primary, &QPushButton::clicked, this, [this, primary] {
    // Off at once, before the clean's first event can redraw the sheet: a second press
    // must never start a second clean.
    primary->setEnabled(false);
    // The sheet changes only when the state signals the new phase.
    state_.confirmClean();
  });
  barLayout->addWidget(primary);
  layout->addWidget(bar);
  (permanent ? cancel : primary)->setFocus();
}

// The panel asks for red from the palette at every paint, with alpha 0.10, so the tint follows the
// appearance.
QWidget* ReviewSheet::permanentWarning() {
  auto* margin = new QWidget(content_);
  auto* marginLayout = new QVBoxLayout(margin);
  marginLayout->setContentsMargins(20, 0, 20, 4);
  auto* panel = new ui::FilledPanel(
      [](const QPalette& p) {
        QColor red = ui::systemColor(SystemColor::red, p);
        red.setAlphaF(0.10);
        return red;
      },
      8, margin);
  panel->setObjectName(QStringLiteral("permanentWarning"));
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  row->addWidget(new ui::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 16, SystemColor::red, panel), 0,
                 Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(QStringLiteral("Permanent delete is on — these items will not go to the Trash"),
                             TextStyle::callout, panel, QFont::DemiBold, true));
  texts->addWidget(
      secondary(textLabel(QStringLiteral("They cannot be recovered. Turn it off in Settings to keep the safety net."),
                          TextStyle::callout, panel, std::nullopt, true)));
  row->addLayout(texts, 1);
  marginLayout->addWidget(panel);
  return margin;
}

QWidget* ReviewSheet::groupView(const CategoryResult& category, const std::vector<Item>& items) {
  // Made without a parent. It is parented when buildReviewing adds it to the list layout.
  auto* group = new QWidget;
  // The name carries the category id, one per group.
  group->setObjectName(QStringLiteral("group:") + qs(category.category));
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  const CategorySpec spec = CategorySpec::spec(category.category);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new ui::SymbolTile(qs(spec.symbol), spec.color, 22, 6, 11, group));
  // The name gives way to the figures beside it.
  auto* name = new ui::ElidedLabel(qs(category.displayName), group);
  name->setObjectName(QStringLiteral("groupName"));
  name->setElideMode(Qt::ElideRight);
  ui::setTextStyle(name, TextStyle::body, QFont::DemiBold);
  header->addWidget(name, 1);
  uint64_t bytes = 0;
  // The group's total, shown beside its item count.
  for (const Item& item : items) bytes += item.sizeBytes;
  auto* count = figure(secondary(
      textLabel(Format::itemCount(static_cast<int64_t>(items.size())) + QStringLiteral(" · ") + bytesText(bytes),
                TextStyle::body, group)));
  count->setObjectName(QStringLiteral("groupCount"));
  header->addWidget(count);
  layout->addLayout(header);

  // The first item's evidence speaks for the whole group. `items` is never empty here, since
  // buildReviewing skips empty categories.
  const Evidence& evidence = items.front().evidence;
  auto* evidenceLayout = new QVBoxLayout;
  evidenceLayout->setContentsMargins(2, 0, 0, 0);
  evidenceLayout->setSpacing(3);
  evidenceLayout->addWidget(evidenceLabel(QStringLiteral("checkmark.shield"), qs(evidence.safeBecause), group));
  evidenceLayout->addWidget(
      evidenceLabel(QStringLiteral("arrow.forward"), afterEffectLine(evidence, state_.permanentDelete()), group));
  // The deletion mode is left out under permanent deletion, where the warning panel already covers
  // every item.
  if (!state_.permanentDelete()) {
    // Items that regenerate are deleted directly; the others go to the Trash, as the footer says.
    auto* mode = evidence.regenerates ? symbolLabel(QStringLiteral("arrow.triangle.2.circlepath"),
                                                    QStringLiteral("Deleted directly"), LabelStyle::secondary, group)
                                      : symbolLabel(QStringLiteral("trash"), QStringLiteral("Moves to the Trash"),
                                                    LabelStyle::secondary, group);
    mode->setObjectName(QStringLiteral("deletionMode"));
    evidenceLayout->addWidget(mode);
  }
  layout->addLayout(evidenceLayout);

  auto* panel = new ui::FilledPanel(
      [](const QPalette& p) {
        QColor fill = ui::labelColor(LabelStyle::quaternary, p);
        // Scales the quaternary colour's own alpha: an alpha of 0.5 becomes 0.2.
        fill.setAlphaF(fill.alphaF() * 0.4);
        return fill;
      },
      8, group);
  panel->setObjectName(QStringLiteral("items"));
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(10, 10, 10, 10);
  rows->setSpacing(3);
  // With 8 items, rows are made for the first 5.
  for (size_t i = 0; i < items.size() && i < kShownItems; ++i) {
    auto* row = new QHBoxLayout;
    auto* name = new ui::ElidedLabel(qs(items[i].name), panel);
    name->setObjectName(QStringLiteral("itemName"));
    name->setElideMode(Qt::ElideRight);
    ui::setTextStyle(name, TextStyle::callout);
    row->addWidget(name, 1);
    auto* size = figure(secondary(textLabel(bytesText(items[i].sizeBytes), TextStyle::callout, panel)));
    size->setObjectName(QStringLiteral("itemSize"));
    row->addWidget(size);
    rows->addLayout(row);
  }
  if (items.size() > kShownItems) {
    // With 8 items: "and 3 more".
    auto* more = textLabel(QStringLiteral("and %1 more").arg(static_cast<qlonglong>(items.size() - kShownItems)),
                           TextStyle::callout, panel);
    more->setObjectName(QStringLiteral("moreLine"));
    ui::setLabelStyle(more, LabelStyle::tertiary);
    rows->addWidget(more);
  }
  layout->addWidget(panel);
  return group;
}

// ---- Working

void ReviewSheet::buildWorking(QVBoxLayout* layout, const CleanPhase::Working& working) {
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(14);
  // Fixed at 340, the same height as the Finished content.
  content_->setFixedHeight(340);
  layout->addStretch(1);
  auto* bar = new QProgressBar(content_);
  bar->setObjectName(QStringLiteral("progress"));
  bar->setTextVisible(false);
  // A total of 0 gives the range 0–1 rather than 0–0, which QProgressBar draws as a busy
  // indicator. Totals above INT32_MAX are capped.
  bar->setRange(0, static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(working.total, 1), 1, INT32_MAX)));
  // Kept inside the range: done 7 of total 5 shows 5, and a negative done shows 0.
  bar->setValue(static_cast<int>(std::clamp<int64_t>(working.done, 0, bar->maximum())));
  layout->addWidget(bar);
  auto* text = secondary(
      textLabel(QStringLiteral("Cleaning %1 of %2…").arg(working.done).arg(working.total), TextStyle::body, content_));
  text->setObjectName(QStringLiteral("progressText"));
  layout->addWidget(text, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

// ---- Finished

void ReviewSheet::buildFinished(QVBoxLayout* layout, const CleanPhase::Finished& finished) {
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(10);
  content_->setFixedHeight(340);
  layout->addStretch(1);
  // Nothing freed but something trashed. Freed 0 with 2 GB trashed gives the Trash symbol and
  // "Moved …". Freed 0 with nothing trashed still takes the "Freed" branch, with the checkmark.
  const bool movedOnly = finished.freed == 0 && finished.trashedBytes > 0;
  auto* symbol = movedOnly
                     ? new ui::SymbolView(QStringLiteral("trash.circle.fill"), 40, LabelStyle::secondary, content_)
                     : new ui::SymbolView(QStringLiteral("checkmark.seal.fill"), 40, SystemColor::green, content_);
  symbol->setObjectName(QStringLiteral("outcomeSymbol"));
  layout->addWidget(symbol, 0, Qt::AlignHCenter);

  auto* headline = textLabel(
      movedOnly ? QStringLiteral("Moved ") + bytesText(finished.trashedBytes) + QStringLiteral(" to the Trash")
                : QStringLiteral("Freed ") + bytesText(finished.freed),
      TextStyle::title2, content_, QFont::DemiBold);
  headline->setObjectName(QStringLiteral("headline"));
  ui::markFigure(headline);
  layout->addWidget(headline, 0, Qt::AlignHCenter);

  // The free-space line appears only when the state knows the disk.
  if (const auto& disk = state_.disk()) {
    auto* free =
        secondary(textLabel(QStringLiteral("This Mac has ") + bytesText(disk->freeBytes) + QStringLiteral(" free"),
                            TextStyle::body, content_));
    free->setObjectName(QStringLiteral("freeSpace"));
    ui::markFigure(free);
    layout->addWidget(free, 0, Qt::AlignHCenter);
  }

  const auto& trash = state_.trash();
  if (finished.trashedBytes > 0) {
    // When something was also freed, the note first says how much went to the Trash. When only
    // moved, the headline has already said it.
    const QString prefix = movedOnly
                               ? QString()
                               : QStringLiteral("Also moved ") + Format::unbreakable(bytesText(finished.trashedBytes)) +
                                     QStringLiteral(" to the Trash. ");
    // A readable Trash points to emptying it, the sheet's button included. An unreadable one
    // points to Finder.
    const QString tail = trash && trash->readable ? QStringLiteral("That space comes back when the Trash is emptied.")
                                                  : QStringLiteral("Empty the Trash in Finder to get that space back.");
    auto* note = secondary(textLabel(prefix + tail, TextStyle::callout, content_, std::nullopt, true));
    note->setObjectName(QStringLiteral("trashNote"));
    ui::markFigure(note);
    note->setAlignment(Qt::AlignHCenter);
    layout->addWidget(note);
  }

  // The failure line appears only when at least one item failed, and the reason only when one was
  // given.
  if (finished.failed >= 1) {
    auto* failed = symbolLabel(QStringLiteral("exclamationmark.circle"),
                               Format::itemCount(finished.failed) + QStringLiteral(" couldn't be cleaned"),
                               SystemColor::orange, content_);
    failed->setObjectName(QStringLiteral("failedLabel"));
    ui::markFigure(failed->label());
    layout->addWidget(failed, 0, Qt::AlignHCenter);
    if (finished.failReason) {
      auto* reason = secondary(textLabel(qs(*finished.failReason), TextStyle::caption, content_, std::nullopt, true));
      reason->setObjectName(QStringLiteral("failReason"));
      reason->setAlignment(Qt::AlignHCenter);
      // At most three lines high; a longer reason is cut off.
      reason->setMaximumHeight(reason->fontMetrics().lineSpacing() * 3);
      layout->addWidget(reason);
    }
  }

  layout->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Offered only when this clean moved something to the Trash and the Trash is readable and not
  // empty.
  if (finished.trashedBytes > 0 && trash && trash->readable && trash->bytes > 0) {
    auto* empty =
        new QPushButton(QStringLiteral("Empty Trash (") + bytesText(trash->bytes) + QStringLiteral(")…"), content_);
    empty->setObjectName(QStringLiteral("emptyTrashButton"));
    connect(empty, &QPushButton::clicked, this, &ReviewSheet::askToEmptyTrash);
    buttons->addWidget(empty);
  }
  auto* done = new QPushButton(QStringLiteral("Done"), content_);
  done->setObjectName(QStringLiteral("doneButton"));
  done->setDefault(true);
  ui::makeProminent(done, SystemColor::blue);
  // Clearing the phase ends the flow.
  connect(done, &QPushButton::clicked, this, [this] { state_.setCleanPhase(std::nullopt); });
  buttons->addWidget(done);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);
  // Return answers Done, except when the Empty Trash button is clicked on purpose.
  done->setFocus();
}

void ReviewSheet::askToEmptyTrash() {
  // While a confirmation is open, a second press does nothing.
  if (confirmation_) return;
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("emptyTrashConfirmation"));
  // The box deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(QStringLiteral("Permanently delete everything in the Trash?"));
  if (const auto& trash = state_.trash()) {
    box->setInformativeText(
        Format::unbreakable(bytesText(trash->bytes)) + QStringLiteral(" in ") +
        Format::itemCount(static_cast<int64_t>(trash->paths.size())) +
        QStringLiteral(", including anything you put in the Trash yourself. This can't be undone."));
    // Called only when the informative text was set.
    ui::giveMessageRoom(box);
  }
  QPushButton* empty = box->addButton(QStringLiteral("Empty Trash"), QMessageBox::DestructiveRole);
  ui::makeProminent(empty, SystemColor::red);  // it cannot be undone
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Emptying cannot be undone: Return keeps the Trash, only a deliberate click empties it.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The box closes on its own once a button is pressed; emptying goes through the state.
  connect(empty, &QPushButton::clicked, this, [this] { state_.emptyTrash(); });
  // However it closes, the keys come back to this sheet and not to the window behind it, so
  // that Escape and Return answer the outcome on screen.
  connect(box, &QDialog::finished, this, [this] {
    if (isVisible()) activateWindow();
  });
  // Kept so that refresh can dismiss the box once the phase is no longer Finished.
  confirmation_ = box;
  box->open();
}

}  // namespace velloran
