#pragma once
// The settings window's content: two tabs, "General" (appearance, menu bar, scan schedule,
// automatic update checks, access to protected folders, project folders) and "Cleaning"
// (preselection, permanent deletion, the paths never to clean). It keeps nothing of its own:
// every value lives in the user defaults, the updater, the two stores and the application
// state, so a reopened window shows the current values and every change takes effect at once.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace velloran {

class AppState;
class InventoryState;
class Updater;

namespace platform {
class Defaults;
}
namespace ui {
class SymbolLabel;
}

// A path as the settings list it: the home folder (or a path inside it) begins with "~".
QString abbreviatingWithTilde(const QString& path, const QString& home);

// "1 path protected.", "2 paths protected."
QString protectedCountLine(int64_t count);

// What this system offers of what some settings need. A control whose need is missing stays
// where it is, disabled, with a line that says why it does nothing here.
struct SettingsAbilities {
  bool menuBarExtra = true;  // the desktop shows tray icons
  // Asks the user for folders to read projects from, none when the choice was cancelled; the
  // system's folder dialog when empty.
  std::function<std::optional<QStringList>(QWidget* parent)> chooseFolders;
  // Opens the system's privacy settings at Full Disk Access; the platform's way when empty.
  // Without one (a system without privacy settings) the button is disabled and a line says why.
  std::function<void()> openSystemSettings;
};

class SettingsView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 480;
  // Why the menu-bar switch does nothing on a desktop without tray icons.
  static constexpr const char* kNoMenuBarExtra =
      "This desktop shows no menu-bar icons, so Velloran quits with its last window.";
  // What an update check sends; shown only by a build that checks.
  static constexpr const char* kWhatACheckSends =
      "Each check asks our server for the current version list. It carries your IP address and which version of "
      "Velloran and macOS you run — nothing else, and nothing about your files.";
  static constexpr int kListMaximumHeight = 132;

  using Abilities = SettingsAbilities;

  // `inventory` holds the project folders, and forgets what it measured in them when they change.
  SettingsView(AppState& state, InventoryState& inventory, platform::Defaults& defaults, Updater& updater,
               Abilities abilities = {}, QWidget* parent = nullptr);
  ~SettingsView() override;

 protected:
  // Escape closes the window, as Ctrl+W (Command-W) does.
  void keyPressEvent(QKeyEvent* event) override;
  // A new appearance: the chosen segment of the appearance picker takes its accent.
  void changeEvent(QEvent* event) override;

 private:
  // "Add Folder…": each chosen folder is added to the project folders, in the chooser's order.
  void chooseProjectRoot();
  QWidget* buildGeneral();
  QWidget* buildCleaning();
  QWidget* buildProjectFolders(QWidget* parent);
  QWidget* buildProtectedPaths(QWidget* parent);

  void refreshFromDefaults(const QString& key);
  void refreshFullDiskAccess();
  void refreshProjectRoots();
  void refreshPermanentDelete();
  void refreshProtectedPaths();

  AppState& state_;
  InventoryState& inventory_;
  std::vector<std::string> shownProjectRoots_;
  platform::Defaults& defaults_;
  Updater& updater_;
  Abilities abilities_;

  QTabWidget* tabs_ = nullptr;
  QButtonGroup* appearance_ = nullptr;
  QCheckBox* menuBar_ = nullptr;
  QComboBox* schedule_ = nullptr;
  QCheckBox* autoUpdateSwitch_ = nullptr;
  QCheckBox* protectedScan_ = nullptr;
  ui::SymbolLabel* granted_ = nullptr;
  QPushButton* openSettings_ = nullptr;
  QLabel* fullDiskAccessNote_ = nullptr;  // why the button does nothing here, when it cannot
  QLabel* projectHint_ = nullptr;
  QScrollArea* projectList_ = nullptr;
  QVBoxLayout* projectRows_ = nullptr;
  QCheckBox* autoSelect_ = nullptr;
  QCheckBox* permanent_ = nullptr;
  QLabel* permanentNote_ = nullptr;
  QLabel* protectedHint_ = nullptr;
  QScrollArea* protectedList_ = nullptr;
  QVBoxLayout* protectedRows_ = nullptr;
  QLabel* protectedCount_ = nullptr;
};

}  // namespace velloran
