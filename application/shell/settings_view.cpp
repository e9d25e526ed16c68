/*
 * Builds the settings window as two tabs, General and Cleaning, each a page of Sections made once
 * in the constructor. Every control writes straight to its owner: the defaults, AppState, the
 * Updater, or the project-root and whitelist stores. Refresh methods pull the values back whenever
 * those owners signal a change, setting the controls under a QSignalBlocker so that showing a
 * stored value never writes it again. The two path lists are rebuilt from scratch by fillPathList
 * on each refresh, and their remove buttons go through the same store-then-refresh path.
 */
#include "settings_view.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <array>

#include "app_state.hpp"
#include "appearance.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "format.hpp"
#include "inventory_state.hpp"
#include "kit.hpp"
#include "project_roots_store.hpp"
#include "settings_section.hpp"
#include "settings_switch.hpp"
#include "settings_symbol_button.hpp"
#include "support_folder.hpp"
#include "system_settings.hpp"
#include "updater.hpp"
#include "whitelist_store.hpp"

namespace velloran {

namespace {

// Turns a DefaultKeys name into the QString that the defaults store takes.
QString key(const char* name) { return QString::fromLatin1(name); }

constexpr int kRemoveSymbolSize = 14;

// The scan schedule's options, in the picker's order.
struct ScheduleOption {
  const char* title;
  const char* value;
};
// Index 0, Off, is also what the picker shows when the stored value names no option.
constexpr std::array<ScheduleOption, 3> kSchedules{{{"Off", "off"}, {"Daily", "daily"}, {"Weekly", "weekly"}}};

QCheckBox* makeSwitch(const QString& name) {
  auto* box = new settings::Switch;
  box->setObjectName(name);
  return box;
}

// The segments of the appearance picker: the chosen one in the accent colour.
void paintSegments(QButtonGroup* group) {
  // Every button is restyled each time: the checked one gets the filled sheet, and the others get
  // an empty sheet, which returns them to the default look.
  for (QAbstractButton* button : group->buttons()) {
    // White on the accent deepened until the text is legible, as the sheets' main buttons.
    const QColor fill = ui::prominentFill(SystemColor::blue, QGuiApplication::palette());
    button->setStyleSheet(button->isChecked()
                              ? QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %1;"
                                               " border-radius: 4px; padding: 3px 10px; }")
                                    .arg(fill.name())
                              : QString());
  }
}

// A scroll view for a list of paths, at most kListMaximumHeight high, and the layout of its
// rows.
QScrollArea* makePathList(const QString& name, QVBoxLayout*& rows) {
  auto* area = new QScrollArea;
  area->setObjectName(name);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setMaximumHeight(SettingsView::kListMaximumHeight);
  // The Maximum vertical policy lets the area shrink to its rows' height and grow no taller than
  // the cap, scrolling beyond it.
  area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* content = new QWidget;
  // The rows layout is handed back through the reference so that fillPathList can refill it.
  rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  area->setWidget(content);
  // The rows sit on the section's panel, not on a background of their own.
  content->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  return area;
}

// Replaces the list's rows: the shown text (elided in the middle, the path as its tooltip), a
// flexible space and a remove button.
void fillPathList(QScrollArea* area, QVBoxLayout* rows, const std::vector<std::string>& paths,
                  const std::function<QString(const QString&)>& shown, const QString& removeTip,
                  const std::function<void(const std::string&)>& remove) {
  // Old rows are hidden at once but deleted later, so a row whose own remove button led to this
  // refresh is not destroyed while its click is still being handled.
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  QWidget* content = area->widget();
  for (const std::string& path : paths) {
    const QString full = QString::fromStdString(path);
    auto* row = new QWidget(content);
    row->setObjectName(QStringLiteral("pathRow"));
    row->setProperty("path", full);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 4, 0);
    auto* text = new ui::ElidedLabel(shown(full), row);
    text->setObjectName(QStringLiteral("pathText"));
    text->setElideMode(Qt::ElideMiddle);
    text->setToolTip(ui::plainToolTip(full));
    layout->addWidget(text, 1);
    auto* button = new settings::SymbolButton(QStringLiteral("minus.circle.fill"), kRemoveSymbolSize, row);
    button->setObjectName(QStringLiteral("removePath"));
    button->setToolTip(removeTip);
    // The lambda holds copies of the callback and the path, and is tied to the row, so it goes
    // when the row is deleted.
    QObject::connect(button, &QAbstractButton::clicked, row, [remove, path] { remove(path); });
    layout->addWidget(button);
    rows->addWidget(row);
    row->show();  // at once, not on the next turn of the event loop
  }
  // The content and the area are resized so that the list's height follows the new number of rows.
  content->adjustSize();
  area->updateGeometry();
}

// The folder dialog: folders only, several at once, confirmed with "Add". The platform's
// own dialogs choose one folder at a time, so Qt's dialog is used with a multiple selection.
std::optional<QStringList> chooseFoldersWithDialog(QWidget* parent) {
  QFileDialog dialog(parent, QString(), QDir::homePath());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // The extended selection set below needs the non-native dialog, whose list and tree views exist
  // as child widgets that can be found and changed.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
  dialog.setWindowTitle(QStringLiteral("Choose a folder Velloran should read projects from."));
  for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
    if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view)) {
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
  }
  // Cancelling gives none, which chooseProjectRoot takes as nothing to add.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

}  // namespace

// Trailing slashes are trimmed from home first, and a home that is empty or only "/" abbreviates
// nothing. With home "/Users/a/": "/Users/a" gives "~" and "/Users/a/src" gives "~/src", while
// "/Users/ab" stays as it is, since a match needs a slash right after home.
QString abbreviatingWithTilde(const QString& path, const QString& home) {
  QString base = home;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty() || base == QLatin1String("/")) return path;
  if (path == base) return QStringLiteral("~");
  if (path.startsWith(base + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(base.size());
  return path;
}

// The count and its noun come from Format::counted, followed by " protected.".
QString protectedCountLine(int64_t count) {
  return Format::counted(count, QStringLiteral("path"), QStringLiteral("paths")) + QStringLiteral(" protected.");
}

SettingsView::SettingsView(AppState& state, InventoryState& inventory, platform::Defaults& defaults, Updater& updater,
                           Abilities abilities, QWidget* parent)
    : QWidget(parent),
      state_(state),
      inventory_(inventory),
      defaults_(defaults),
      updater_(updater),
      abilities_(std::move(abilities)) {
  // Missing abilities get defaults: the Qt folder dialog, and the Full Disk Access opener only
  // where the platform has that pane. Otherwise openSystemSettings stays empty and
  // refreshFullDiskAccess shows the note instead.
  if (!abilities_.chooseFolders) abilities_.chooseFolders = &chooseFoldersWithDialog;
  if (!abilities_.openSystemSettings && platform::hasFullDiskAccessSettings())
    abilities_.openSystemSettings = &platform::openFullDiskAccessSettings;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window is exactly as large as its taller tab, whichever tab it shows: switching tabs
  // never moves its edges.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  tabs_->setDocumentMode(true);
  tabs_->setFixedWidth(kWidth);
  tabs_->addTab(buildGeneral(), ui::Symbols::icon(QStringLiteral("gearshape")), QStringLiteral("General"));
  tabs_->addTab(buildCleaning(), ui::Symbols::icon(QStringLiteral("sparkles")), QStringLiteral("Cleaning"));
  layout->addWidget(tabs_);
  tabs_->setCurrentIndex(0);

  // A settings window closes from the keyboard: Ctrl+W (Command-W), and Escape.
  auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
  // WindowShortcut makes the shortcut fire only while this window is active.
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, &QWidget::close);

  // These connections keep the controls in step with changes made anywhere, including changes made
  // through the controls themselves.
  connect(&defaults_, &platform::Defaults::valueChanged, this, &SettingsView::refreshFromDefaults);
  connect(&state_, &AppState::fullDiskAccessChanged, this, &SettingsView::refreshFullDiskAccess);
  connect(&inventory_, &InventoryState::changed, this, [this] {
    // Any inventory change arrives here, but the list is rebuilt only when the roots differ from
    // the ones last shown.
    if (inventory_.inventory().projectRoots != shownProjectRoots_) refreshProjectRoots();
  });
  connect(&state_, &AppState::permanentDeleteChanged, this, &SettingsView::refreshPermanentDelete);
  connect(&state_, &AppState::protectedPathsChanged, this, &SettingsView::refreshProtectedPaths);
}

SettingsView::~SettingsView() = default;

void SettingsView::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape closes the window; Escape with a modifier, and every other key, go on to
  // QWidget.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsView::changeEvent(QEvent* event) {
  // The segments' fill is written into their style sheets: a choice in the picker paints them
  // before the appearance it chose is applied, and any later change of appearance finds them
  // in the colour of the one before.
  if (event->type() == QEvent::PaletteChange && appearance_) paintSegments(appearance_);
  QWidget::changeEvent(event);
}

QWidget* SettingsView::buildGeneral() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("generalTab"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  // Appearance: a segmented picker, one segment per appearance in their order.
  {
    settings::Section section(page, layout);
    auto* segments = new QWidget;
    segments->setObjectName(QStringLiteral("appearancePicker"));
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Button ids are indices into Appearances::all, which idClicked and refreshFromDefaults rely
    // on to map between buttons and appearances.
    appearance_ = new QButtonGroup(segments);
    appearance_->setExclusive(true);
    for (size_t i = 0; i < Appearances::all.size(); ++i) {
      const Appearance a = Appearances::all[i];
      auto* button = new QPushButton(Appearances::label(a), segments);
      button->setObjectName(QStringLiteral("appearance-") + Appearances::rawValue(a));
      button->setCheckable(true);
      button->setProperty("rawValue", Appearances::rawValue(a));
      appearance_->addButton(button, static_cast<int>(i));
      row->addWidget(button);
    }
    section.addRow(QStringLiteral("Appearance"), segments);
    // buttonToggled also fires for programmatic checks, so the segments repaint when
    // refreshFromDefaults moves the choice.
    connect(appearance_, &QButtonGroup::buttonToggled, this, [this] { paintSegments(appearance_); });
    // idClicked comes only from a click: it stores the raw value and applies that appearance,
    // falling back to system if the raw value does not parse back.
    connect(appearance_, &QButtonGroup::idClicked, this, [this](int id) {
      const QString raw = Appearances::rawValue(Appearances::all[static_cast<size_t>(id)]);
      defaults_.setText(key(DefaultKeys::appearance), raw);
      Appearances::apply(Appearances::fromRawValue(raw).value_or(Appearance::system));
    });
  }

  // The menu-bar extra and the schedule.
  {
    settings::Section section(page, layout);
    menuBar_ = makeSwitch(QStringLiteral("menuBarSwitch"));
    section.addRow(QStringLiteral("Show Velloran in the menu bar"), menuBar_);
    connect(menuBar_, &QCheckBox::toggled, this,
            [this](bool on) { defaults_.setBoolean(key(DefaultKeys::menuBarEnabled), on); });
    // refreshFromDefaults also keeps this switch unchecked while menuBarExtra is false, whatever
    // value is stored.
    if (!abilities_.menuBarExtra) {
      // Nothing would show it: the switch stays off and says why.
      menuBar_->setEnabled(false);
      menuBar_->setToolTip(QString::fromLatin1(kNoMenuBarExtra));
      section.addNote(QString::fromLatin1(kNoMenuBarExtra))->setObjectName(QStringLiteral("menuBarUnavailable"));
    }
    schedule_ = new QComboBox;
    schedule_->setObjectName(QStringLiteral("schedulePicker"));
    for (const ScheduleOption& option : kSchedules) {
      schedule_->addItem(QString::fromLatin1(option.title), QString::fromLatin1(option.value));
    }
    section.addRow(QStringLiteral("Scan automatically"), schedule_);
    // activated fires only on the user's choice, not on setCurrentIndex, so refreshing the picker
    // never writes the schedule back.
    connect(schedule_, &QComboBox::activated, this, [this](int index) {
      defaults_.setText(key(DefaultKeys::scanSchedule), schedule_->itemData(index).toString());
    });
    section.addNote(QStringLiteral("Automatic scans only look — nothing is ever cleaned without you."));
  }

  // Automatic update checks: the updater keeps the flag.
  {
    settings::Section section(page, layout);
    autoUpdateSwitch_ = makeSwitch(QStringLiteral("autoUpdateSwitch"));
    // The stored flag is shown before the toggle is connected, so showing it does not call the
    // setter.
    autoUpdateSwitch_->setChecked(updater_.automaticallyChecksForUpdates());
    section.addRow(QStringLiteral("Check for updates automatically"), autoUpdateSwitch_);
    connect(autoUpdateSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { updater_.setAutomaticallyChecksForUpdates(on); });
    // A build without a feed never checks: what a check would send is not true of it.
    if (!updater_.hasFeed()) {
      autoUpdateSwitch_->setEnabled(false);
      autoUpdateSwitch_->setToolTip(QString::fromLatin1(Updater::kNoFeed));
      section.addNote(QString::fromLatin1(Updater::kNoFeed))->setObjectName(QStringLiteral("updatesUnavailable"));
    } else {
      section.addNote(QString::fromLatin1(kWhatACheckSends))->setObjectName(QStringLiteral("updateCheckNote"));
    }
  }

  // Access.
  {
    settings::Section section(page, layout, QStringLiteral("Access"));
    protectedScan_ = makeSwitch(QStringLiteral("protectedScanSwitch"));
    section.addRow(QStringLiteral("Scan folders that require permission"), protectedScan_);
    // Either way a new scan starts at once, with or without the protected folders.
    connect(protectedScan_, &QCheckBox::toggled, this, [this](bool on) {
      defaults_.setBoolean(key(DefaultKeys::allowProtectedScan), on);
      state_.rescan();
    });
    section.addNote(QStringLiteral(
        "Downloads, Documents, Movies and external drives. Not needed once Full Disk Access is granted."));
    auto* access = new QWidget;
    auto* accessLayout = new QHBoxLayout(access);
    accessLayout->setContentsMargins(0, 0, 0, 0);
    granted_ = new ui::SymbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Granted"), access);
    granted_->setObjectName(QStringLiteral("fullDiskAccessGranted"));
    granted_->setTint(SystemColor::green);
    openSettings_ = new QPushButton(QStringLiteral("Open System Settings"), access);
    openSettings_->setObjectName(QStringLiteral("openSystemSettings"));
    connect(openSettings_, &QPushButton::clicked, this, [this] {
      if (abilities_.openSystemSettings) abilities_.openSystemSettings();
    });
    accessLayout->addWidget(granted_);
    accessLayout->addWidget(openSettings_);
    section.addRow(QStringLiteral("Full Disk Access"), access);
    // refreshFullDiskAccess sets this note's visibility, together with the button's and the
    // Granted label's.
    fullDiskAccessNote_ = section.addNote(QString::fromLatin1(platform::kNoFullDiskAccessSettings));
    fullDiskAccessNote_->setObjectName(QStringLiteral("systemSettingsUnavailable"));
  }

  // Project folders.
  {
    settings::Section section(page, layout, QStringLiteral("Project folders"));
    section.addWidget(buildProjectFolders(section.panel()));
  }

  layout->addStretch(1);
  // Runs while only this tab's controls exist; the null checks in refreshFromDefaults skip the
  // Cleaning tab's switch, which buildCleaning's own call sets.
  refreshFromDefaults(QString());
  refreshFullDiskAccess();
  refreshProjectRoots();
  return page;
}

QWidget* SettingsView::buildProjectFolders(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("projectFolders"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  projectHint_ = settings::noteLabel(QStringLiteral("Velloran looks for projects inside your home folder. Add "
                                                    "anywhere else you keep code — an external drive, or /opt."),
                                     box);
  projectHint_->setObjectName(QStringLiteral("projectFoldersHint"));
  layout->addWidget(projectHint_);
  // makePathList sets projectRows_ through its reference.
  projectList_ = makePathList(QStringLiteral("projectFolderList"), projectRows_);
  layout->addWidget(projectList_);
  auto* add = new QPushButton(QStringLiteral("Add Folder…"), box);
  add->setObjectName(QStringLiteral("addProjectFolder"));
  connect(add, &QPushButton::clicked, this, &SettingsView::chooseProjectRoot);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(add);
  addRow->addStretch(1);
  layout->addLayout(addRow);
  layout->addWidget(settings::noteLabel(QStringLiteral("Read for the versions your projects need. Folders on another "
                                                       "drive are read but not counted in the space map, which "
                                                       "measures this disk only."),
                                        box));
  return box;
}

QWidget* SettingsView::buildCleaning() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("cleaningTab"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  {
    settings::Section section(page, layout);
    autoSelect_ = makeSwitch(QStringLiteral("autoSelectSwitch"));
    section.addRow(QStringLiteral("Select recommended items after each scan"), autoSelect_);
    connect(autoSelect_, &QCheckBox::toggled, this,
            [this](bool on) { defaults_.setBoolean(key(DefaultKeys::autoSelectRecommended), on); });
    section.addNote(
        QStringLiteral("When off, every scan starts with nothing selected — you choose everything yourself."));
  }

  {
    settings::Section section(page, layout);
    permanent_ = makeSwitch(QStringLiteral("permanentDeleteSwitch"));
    section.addRow(QStringLiteral("Delete your own files permanently too"), permanent_);
    // The switch writes to AppState, not to the defaults; its shown state comes back through
    // permanentDeleteChanged.
    connect(permanent_, &QCheckBox::toggled, this, [this](bool on) { state_.setPermanentDelete(on); });
    // The note stays empty until refreshPermanentDelete writes the text for the current setting.
    permanentNote_ = section.addNote(QString());
    permanentNote_->setObjectName(QStringLiteral("permanentDeleteNote"));
  }

  {
    settings::Section section(page, layout, QStringLiteral("Never clean these"));
    section.addWidget(buildProtectedPaths(section.panel()));
  }

  layout->addStretch(1);
  refreshFromDefaults(QString());
  refreshPermanentDelete();
  refreshProtectedPaths();
  return page;
}

QWidget* SettingsView::buildProtectedPaths(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("protectedPaths"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  protectedHint_ = settings::noteLabel(
      QStringLiteral("Right-click any item and choose “Never Clean This” to protect it from every future scan."), box);
  protectedHint_->setObjectName(QStringLiteral("protectedPathsHint"));
  layout->addWidget(protectedHint_);
  protectedList_ = makePathList(QStringLiteral("protectedPathList"), protectedRows_);
  layout->addWidget(protectedList_);
  protectedCount_ = settings::noteLabel(QString(), box);
  protectedCount_->setObjectName(QStringLiteral("protectedCount"));
  ui::markFigure(protectedCount_);
  layout->addWidget(protectedCount_);
  return box;
}

// An empty name refreshes every control; otherwise only the control whose key changed is
// refreshed. Each control is null-checked because the call also runs while the tabs are still
// being built.
void SettingsView::refreshFromDefaults(const QString& changed) {
  const auto is = [&changed](const char* name) { return changed.isEmpty() || changed == QLatin1String(name); };
  if (appearance_ && is(DefaultKeys::appearance)) {
    const Appearance current = Appearances::current(defaults_);
    for (size_t i = 0; i < Appearances::all.size(); ++i) {
      // Checking one button in the exclusive group unchecks the others. No blocker is needed here,
      // because idClicked, the only handler that writes, follows clicks only.
      if (Appearances::all[i] == current) appearance_->button(static_cast<int>(i))->setChecked(true);
    }
  }
  if (menuBar_ && is(DefaultKeys::menuBarEnabled)) {
    const QSignalBlocker block(menuBar_);
    // When a value is absent, the menu bar switch and auto-select read as on, and protected scans
    // read as off.
    menuBar_->setChecked(abilities_.menuBarExtra && defaults_.boolean(key(DefaultKeys::menuBarEnabled)).value_or(true));
  }
  if (schedule_ && is(DefaultKeys::scanSchedule)) {
    // A stored value that names no option schedules nothing: it shows as "Off".
    const int index = schedule_->findData(defaults_.text(key(DefaultKeys::scanSchedule)).value_or(QString()));
    const QSignalBlocker block(schedule_);
    schedule_->setCurrentIndex(index < 0 ? 0 : index);
  }
  if (protectedScan_ && is(DefaultKeys::allowProtectedScan)) {
    const QSignalBlocker block(protectedScan_);
    protectedScan_->setChecked(defaults_.boolean(key(DefaultKeys::allowProtectedScan)).value_or(false));
  }
  if (autoSelect_ && is(DefaultKeys::autoSelectRecommended)) {
    const QSignalBlocker block(autoSelect_);
    autoSelect_->setChecked(defaults_.boolean(key(DefaultKeys::autoSelectRecommended)).value_or(true));
  }
}

void SettingsView::refreshFullDiskAccess() {
  // Three cases: when access is granted, only the Granted label shows; when it is not granted and
  // an opener exists, the enabled button shows; with no opener, the disabled button shows with its
  // tooltip and the note.
  const bool granted = state_.fullDiskAccess();
  const bool canOpen = static_cast<bool>(abilities_.openSystemSettings);
  granted_->setVisible(granted);
  openSettings_->setVisible(!granted);
  openSettings_->setEnabled(canOpen);
  openSettings_->setToolTip(canOpen ? QString() : QString::fromLatin1(platform::kNoFullDiskAccessSettings));
  fullDiskAccessNote_->setVisible(!granted && !canOpen);
}

void SettingsView::refreshProjectRoots() {
  const std::vector<std::string>& roots = inventory_.inventory().projectRoots;
  // A copy of the shown roots, which the inventory handler compares against to skip changes that
  // leave the roots alone.
  shownProjectRoots_ = roots;
  projectHint_->setVisible(roots.empty());
  projectList_->setVisible(!roots.empty());
  const QString home = QString::fromStdString(platform::homeFolder());
  fillPathList(
      projectList_, projectRows_, roots, [home](const QString& path) { return abbreviatingWithTilde(path, home); },
      QStringLiteral("Stop reading projects from this folder"),
      [this](const std::string& path) {
        (void)ProjectRootsStore::remove(path);
        // The store's result is ignored, and projectRootsChanged follows either way.
        inventory_.projectRootsChanged();
      });
}

void SettingsView::refreshPermanentDelete() {
  const bool on = state_.permanentDelete();
  {
    // Blocked so that showing the state does not call setPermanentDelete again.
    const QSignalBlocker block(permanent_);
    permanent_->setChecked(on);
  }
  permanentNote_->setText(
      on ? QStringLiteral("Everything cleaned is removed immediately and can't be recovered.")
         : QStringLiteral("Caches, temp files and build output are deleted directly — they rebuild themselves. Your "
                          "own files (large files, installers, app leftovers) go to the Trash until you empty it."));
}

void SettingsView::refreshProtectedPaths() {
  const std::vector<std::string>& paths = state_.protectedPaths();
  protectedHint_->setVisible(paths.empty());
  protectedList_->setVisible(!paths.empty());
  protectedCount_->setVisible(!paths.empty());
  // The count text is set even while it is hidden, so it is already right when paths appear.
  protectedCount_->setText(protectedCountLine(static_cast<int64_t>(paths.size())));
  fillPathList(
      protectedList_, protectedRows_, paths, [](const QString& path) { return path; },
      QStringLiteral("Stop protecting — reappears on the next scan"),
      [this](const std::string& path) {
        (void)WhitelistStore::remove(path);
        // The whole list is reloaded from the store and handed to AppState, so the state holds
        // what the store now holds.
        state_.setProtectedPaths(WhitelistStore::load());
      });
}

void SettingsView::chooseProjectRoot() {
  // chooseFolders is never empty here, because the constructor fills it with the dialog when none
  // was given.
  const std::optional<QStringList> chosen = abilities_.chooseFolders(this);
  if (!chosen) return;
  for (const QString& folder : *chosen) {
    // A folder already listed leaves the file as it is; the refresh happens all the same.
    (void)ProjectRootsStore::add(QDir::cleanPath(folder).toStdString());
    // The change is announced once per folder, after each add.
    inventory_.projectRootsChanged();
  }
}

}  // namespace velloran
