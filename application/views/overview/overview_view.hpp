#pragma once
// The overview, the main window's home page: what the running or last scan found, how much of
// it is selected, the storage bar, and the categories in two cards, "Safe to clean" and
// "Your call". Above them it reports missing Full Disk Access and a scan that stopped early;
// a scan that failed to run, or found nothing, gets a full-page state instead. Every figure
// comes from AppState; the page keeps nothing but which row the pointer is over.

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "category_row.hpp"
#include "records.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velloran {

class AppState;

namespace platform {
class Defaults;
}
namespace ui {
class ContentUnavailableView;
}

namespace views {

class StorageBar;

class OverviewView : public QScrollArea {
  Q_OBJECT

 public:
  // `navigate` opens a category by key; `openMap` opens the space map. The page writes the
  // "allowProtectedScan" default in `defaults` when the user asks to scan protected folders.
  OverviewView(AppState& state, platform::Defaults& defaults, std::function<void(const std::string&)> navigate,
               std::function<void()> openMap, QWidget* parent = nullptr);
  ~OverviewView() override;

  // What "Open System Settings" does; the platform's privacy page by default. Without an
  // action (a system without privacy settings) the button is disabled and says why.
  void setOpenSystemSettings(std::function<void()> open);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Section;
  void refresh();
  void refreshSection(Section& section, const std::vector<const CategoryResult*>& categories);

  AppState& state_;
  platform::Defaults& defaults_;
  std::function<void(const std::string&)> navigate_;
  std::function<void()> openSettings_;
  QPushButton* openSettingsButton_ = nullptr;

  QWidget* accessBanner_;
  QLabel* accessTitle_;
  QPushButton* scanAnyway_;
  ui::ContentUnavailableView* failed_;
  QWidget* stoppedBanner_;
  QLabel* stoppedMessage_;
  QWidget* headlineBlock_;
  QLabel* headline_;
  QWidget* progress_;
  QLabel* subheadline_;
  StorageBar* bar_;
  std::unique_ptr<Section> safe_;
  std::unique_ptr<Section> yourCall_;
  ui::ContentUnavailableView* empty_;
  std::map<std::string, CategoryRow*> rows_;
};

}  // namespace views
}  // namespace velloran
