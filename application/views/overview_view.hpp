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
class ElidedLabel;
class SymbolTile;
}

namespace views {

class StorageBar;

// A row's note on its selection: "all 3 selected", "2 of 3 selected", "1 item · none
// selected", "1,234 items · none selected".
QString selectionNote(int64_t items, int64_t selected);

// One category of the overview: its badge, name, owners (or summary), size and selection
// note. Clicking anywhere on it opens the category; while the pointer is over it, it is the
// state's hovered category.
class CategoryRow : public QWidget {
  Q_OBJECT

 public:
  CategoryRow(AppState& state, const CategoryResult& result, std::function<void()> open, QWidget* parent = nullptr);
  ~CategoryRow() override;

  void setResult(const CategoryResult& result);
  const std::string& key() const { return key_; }
  bool hovering() const { return hovering_; }
  QString secondLine() const;
  QString selectionNoteText() const;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setHovering(bool hovering);
  void refreshNote();

  AppState& state_;
  std::string key_;
  std::function<void()> open_;
  bool hovering_ = false;
  ui::SymbolTile* badge_;
  QLabel* name_;
  ui::ElidedLabel* detail_;
  QLabel* size_;
  QLabel* note_;
};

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

  // For tests and screenshots: the parts shown, top to bottom ("access", "failed", "stopped",
  // "headline", "bar", "safe", "yourCall", "empty"), the headline's two lines and the rows.
  QStringList shownParts() const;
  QString headline() const;
  QString subheadline() const;
  CategoryRow* row(const std::string& key) const;
  StorageBar* storageBar() const { return bar_; }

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
