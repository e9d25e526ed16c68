/*
 * Shows the development inventory held by a shared InventoryState, and offers removals through
 * confirmation alerts. A stacked widget switches between an error view, the list of rows built by
 * developmentRows, and a loading view, with a footer below for the scanned projects, the
 * diagnostics copy and a new measurement. Every changed signal from the state goes to
 * inventoryChanged, which compares the state with the shown_ snapshot and refreshes only the parts
 * that differ. A removal can start from a row's button, from the keyboard or from a context menu
 * item, but always runs through requestRemoval, and the state's removal error opens the failure
 * alert.
 */
#include "development_view.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "clock.hpp"
#include "dev_row_delegate.hpp"
#include "development_model.hpp"
#include "development_sections.hpp"
#include "inventory_state.hpp"
#include "kit.hpp"
#include "pasteboard.hpp"

namespace velloran::views {

namespace {

// A flat caption button in blue, with no border or padding, that turns grey when disabled; the
// footer's diagnostics link relies on the grey while it reads "Copied".
QPushButton* linkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  ui::setTextStyle(button, ui::TextStyle::caption);
  ui::setTextColor(button, SystemColor::blue);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; padding: 0px; } QPushButton:disabled { color: gray; }"));
  return button;
}

}  // namespace

// shown_ starts as a copy of the current inventory, so the first inventoryChanged compares against
// what this constructor already built.
DevelopmentView::DevelopmentView(InventoryState& inventory, const platform::Clock& clock,
                                 platform::Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent), inventory_(inventory), clock_(clock), pasteboard_(pasteboard), shown_(inventory.inventory()) {
  setObjectName(QStringLiteral("DevelopmentView"));
  reveal = [](const QString& path) {
    // The file manager here cannot select one item: it opens the folder that holds it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The order of the pages matters: refreshContent picks index 0 for the unavailable view, 1 for
  // the list and 2 for the loading view.
  stack_ = new QStackedWidget(this);
  unavailable_ = new ui::ContentUnavailableView(QStringLiteral("Can't read your toolchains"),
                                                QStringLiteral("hammer.slash"), QString(), stack_);
  unavailable_->setObjectName(QStringLiteral("unavailableView"));
  stack_->addWidget(unavailable_);

  model_ = new DevelopmentModel(this);
  list_ = new QListView(stack_);
  list_->setObjectName(QStringLiteral("developmentList"));
  list_->setModel(model_);
  delegate_ = new DevRowDelegate(inventory_, list_);
  list_->setItemDelegate(delegate_);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(false);
  list_->setResizeMode(QListView::Adjust);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A custom policy makes the list emit customContextMenuRequested, which showContextMenu handles;
  // without it no row menu appears on a right click.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  stack_->addWidget(list_);

  loading_ = new QWidget(stack_);
  loading_->setObjectName(QStringLiteral("loadingView"));
  {
    auto* column = new QVBoxLayout(loading_);
    auto* spinner = new ui::ActivityIndicator(32, loading_);
    auto* label = new QLabel(QStringLiteral("Sizing emulators, simulators and toolchains…"), loading_);
    ui::setLabelStyle(label, ui::LabelStyle::secondary);
    column->addStretch();
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch();
  }
  stack_->addWidget(loading_);
  outer->addWidget(stack_, 1);

  outer->addWidget(new ui::Hairline(this));

  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("developmentFooter"));
  {
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    projectsSymbol_ = new ui::SymbolView(QStringLiteral("info.circle"), 12, ui::LabelStyle::secondary, footer);
    projects_ = ui::textLabel(QString(), ui::TextStyle::caption, footer, ui::LabelStyle::secondary);
    diagnostics_ = linkButton(QStringLiteral("Copy Diagnostic Report"), footer);
    measure_ = linkButton(QStringLiteral("Measure Again"), footer);
    footerSpinner_ = new ui::ActivityIndicator(16, footer);
    projectsSymbol_->setObjectName(QStringLiteral("projectsSymbol"));
    projects_->setObjectName(QStringLiteral("projectsLabel"));
    diagnostics_->setObjectName(QStringLiteral("diagnosticsButton"));
    measure_->setObjectName(QStringLiteral("measureAgainButton"));
    footerSpinner_->setObjectName(QStringLiteral("footerProgress"));
    row->addWidget(projectsSymbol_);
    row->addWidget(projects_);
    row->addStretch(1);
    row->addWidget(diagnostics_);
    row->addWidget(footerSpinner_);
    row->addWidget(measure_);
  }
  outer->addWidget(footer);

  // While a removal runs, rowStep_ cycles through 0 to 7 every 100 ms, so 7 wraps to 0, and each
  // step is handed to the delegate before the viewport repaints. removingChanged starts and stops
  // this timer.
  rowSpinner_ = new QTimer(this);
  rowSpinner_->setInterval(100);
  connect(rowSpinner_, &QTimer::timeout, this, [this] {
    rowStep_ = (rowStep_ + 1) % 8;
    delegate_->setActivityStep(rowStep_);
    list_->viewport()->update();
  });

  // Both links only ask the state to act; the footer's text, enabled state and spinner follow once
  // the state reports a change.
  connect(diagnostics_, &QPushButton::clicked, this, [this] { inventory_.copyDiagnostics(); });
  connect(measure_, &QPushButton::clicked, this, [this] { inventory_.reloadInventory(); });
  connect(delegate_, &DevRowDelegate::actionRequested, this, &DevelopmentView::requestRemoval);
  connect(list_, &QListView::customContextMenuRequested, this, &DevelopmentView::showContextMenu);
  // From the keyboard: the arrows walk the rows that can do something, Return presses the
  // row's button, the menu key opens its menu.
  auto* keys = new ui::RowKeys(list_);
  // Return acts only when the slot shows an enabled button, so a row whose slot shows progress or
  // a disabled button ignores it, and a row with no removal does too.
  connect(keys, &ui::RowKeys::activateRequested, this, [this](const QModelIndex& index) {
    const DevRow* row = model_->rowAt(index.row());
    if (row && row->removal &&
        development::slotState(row->removal, inventory_.inventory().removingId) == development::SlotState::button)
      requestRemoval(*row->removal);
  });
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    // The menu pops up without blocking and frees itself on close, unlike showContextMenu, which
    // runs it modally and owns it.
    if (QMenu* menu = contextMenu(index.row(), this)) {
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });

  connect(&inventory_, &InventoryState::changed, this, &DevelopmentView::inventoryChanged);

  // Brings the page in line with the state it starts with; the failure alert waits for showEvent,
  // so it never opens before the page is shown.
  rebuildRows();
  refreshContent();
  refreshFooter();
  removingChanged();
}

// Each alert is disconnected before it is deleted, so none of this view's finished handlers can
// run: no removal starts and the state's error is left as it is.
DevelopmentView::~DevelopmentView() {
  // The alerts go with the page; closing them that way is no answer from the user.
  for (QMessageBox* box : {confirmation_.data(), failure_.data()}) {
    if (!box) continue;
    box->disconnect(this);
    delete box;
  }
}

void DevelopmentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The reload is deferred to the event loop so it starts after the show completes, and only when
  // the inventory is neither complete nor already loading. removalErrorChanged then reopens an
  // alert for an error the state still holds.
  rebuildRows();  // an emulator's age counts from now
  QTimer::singleShot(0, this, [this] {
    if (!inventory_.inventory().complete && !inventory_.inventory().loading) inventory_.reloadInventory();
  });
  removalErrorChanged();
}

// The rows are rebuilt only when a section changed, the row spinner follows the removal under
// way, and the failure alert opens only for a new error: the rest is cheap to show again.
void DevelopmentView::inventoryChanged() {
  const Inventory& now = inventory_.inventory();
  // emulatorBytes is compared apart from emulators, so a change of size alone still rebuilds the
  // rows.
  const bool sections = now.toolchains != shown_.toolchains || now.emulators != shown_.emulators ||
                        now.emulatorBytes != shown_.emulatorBytes || now.simulators != shown_.simulators ||
                        now.docker != shown_.docker || now.homebrew != shown_.homebrew;
  const bool removing = now.removingId != shown_.removingId;
  const bool failure = now.removalError != shown_.removalError;
  shown_ = now;  // before anything below, which may change the inventory again
  if (sections) rebuildRows();
  refreshContent();
  refreshFooter();
  if (removing) removingChanged();
  if (failure) removalErrorChanged();
}

// The scroll position is read before the model changes. When setRows reports a new layout,
// doItemsLayout lays the list out at once, so the old position fits the new scroll range before it
// is restored; a list at the top is left alone.
void DevelopmentView::rebuildRows() {
  QScrollBar* scroll = list_->verticalScrollBar();
  const int position = scroll->value();
  const bool relaid = model_->setRows(developmentRows(inventory_.inventory(), clock_.secondsSince1970(),
                                                      !qEnvironmentVariableIsSet("VELLORAN_SHOT_DEV_TAIL")));
  if (relaid && position > 0) {
    // The same place in the list after rows came or went above it.
    list_->doItemsLayout();
    scroll->setValue(position);
  }
}

// The error view appears only when there is an error and nothing to show. An error alongside
// content still shows the list, and no error and no content shows the loading view.
void DevelopmentView::refreshContent() {
  const bool content = inventory_.inventoryHasContent();
  if (inventory_.inventory().error && !content) {
    unavailable_->setDescription(QString::fromStdString(*inventory_.inventory().error));
    stack_->setCurrentIndex(0);
  } else {
    stack_->setCurrentIndex(content ? 1 : 2);
  }
}

void DevelopmentView::refreshFooter() {
  const Inventory& inventory = inventory_.inventory();
  // With no project read, the symbol and text are hidden; the tooltip lists each scanned root on a
  // line of its own.
  const bool read = inventory.projectsScanned >= 1;
  projectsSymbol_->setVisible(read);
  projects_->setVisible(read);
  projects_->setText(development::projectsText(inventory.projectsScanned, inventory.scannedRoots));
  QStringList roots;
  for (const std::string& root : inventory.scannedRoots) roots << QString::fromStdString(root);
  projects_->setToolTip(ui::plainToolTip(roots.join(QLatin1Char('\n'))));

  const bool copied = inventory.diagnosticsCopied;
  // After a copy the link reads "Copied" and stays disabled until the state clears
  // diagnosticsCopied.
  diagnostics_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy Diagnostic Report"));
  diagnostics_->setEnabled(!copied);

  const bool loading = inventory.loading;
  footerSpinner_->setVisible(loading);
  measure_->setVisible(!loading);
}

void DevelopmentView::removingChanged() {
  if (inventory_.inventory().removingId)
    rowSpinner_->start();
  else
    rowSpinner_->stop();
  list_->viewport()->update();
}

// A confirmation still open is disconnected and deleted later, so its answer can no longer act;
// only the newest removal is pending. Cancel is both the default and the escape button, so neither
// Return nor Escape removes anything. The removal is captured by value and runs only after a click
// on the confirm button; the check on confirmation_ keeps a replaced box from clearing its
// successor.
void DevelopmentView::requestRemoval(const InventoryRemoval& removal) {
  if (confirmation_) {
    confirmation_->disconnect(this);
    confirmation_->deleteLater();
  }
  pending_ = removal;

  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("removalConfirmation"));
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(development::confirmationTitle(pending_));
  box->setInformativeText(development::confirmationMessage(removal));
  ui::showAsText(box);
  ui::giveMessageRoom(box);
  QPushButton* confirm = box->addButton(QString::fromStdString(removal.verb), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  connect(box, &QDialog::finished, this, [this, box, confirm, removal] {
    const bool confirmed = box->clickedButton() == confirm;
    if (confirmation_ == box) confirmation_ = nullptr;
    pending_.reset();
    box->deleteLater();
    if (confirmed) inventory_.removeInventoryItem(removal);
  });
  confirmation_ = box;
  box->open();
}

// Without an error, an open failure alert is closed as rejected. A new error while the alert is
// open replaces its text rather than opening a second alert. Closing the alert clears the error in
// the state.
void DevelopmentView::removalErrorChanged() {
  const std::optional<std::string>& error = inventory_.inventory().removalError;
  if (!error) {
    if (failure_) failure_->done(QDialog::Rejected);
    return;
  }
  if (failure_) {
    failure_->setInformativeText(QString::fromStdString(*error));
    ui::showAsText(failure_);
    return;
  }
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("removalFailure"));
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Critical);
  box->setText(QStringLiteral("Couldn't remove that"));
  box->setInformativeText(QString::fromStdString(*error));
  ui::showAsText(box);  // the tool's words may name what it could not remove
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  connect(box, &QDialog::finished, this, [this, box] {
    if (failure_ == box) failure_ = nullptr;
    box->deleteLater();
    inventory_.setRemovalError(std::nullopt);
  });
  failure_ = box;
  box->open();
}

// Returns null for a row the model does not have, such as the -1 of an empty spot, or for a row
// without items; otherwise the caller owns the menu. Each item is captured by value, so its action
// still works if the rows are rebuilt while the menu is open.
QMenu* DevelopmentView::contextMenu(int row, QWidget* parent) {
  const DevRow* r = model_->rowAt(row);
  if (!r || r->menu.empty()) return nullptr;
  auto* menu = new QMenu(parent);
  for (const DevMenuItem& item : r->menu) {
    QAction* action = menu->addAction(item.title);
    action->setEnabled(item.enabled);
    connect(action, &QAction::triggered, this, [this, item] {
      switch (item.action) {
        case DevMenuItem::Action::remove:
          if (item.removal) requestRemoval(*item.removal);
          break;
        case DevMenuItem::Action::reveal:
          if (reveal) reveal(QString::fromStdString(item.text));
          break;
        case DevMenuItem::Action::copy:
          // Copy items put their text, such as a removal command, on the pasteboard and nothing
          // more; the command is never run here.
          pasteboard_.setPlainText(item.text);
          break;
      }
    });
  }
  return menu;
}

void DevelopmentView::showContextMenu(const QPoint& pos) {
  // indexAt on an empty spot yields an invalid index whose row is -1, so contextMenu returns null
  // and no menu opens. exec blocks until the menu closes, and the unique_ptr then deletes it.
  const QModelIndex index = list_->indexAt(pos);
  std::unique_ptr<QMenu> menu(contextMenu(index.row(), this));
  if (menu) menu->exec(list_->viewport()->mapToGlobal(pos));
}

}  // namespace velloran::views
