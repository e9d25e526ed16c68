#pragma once
// The pages of the main window's detail column, as the main window creates them. Each reads
// the application state it is given. Until its own page is built, each shows a placeholder
// naming the page, so every route of the window leads somewhere.

#include <QWidget>
#include <functional>
#include <string>

namespace velloran {

class AppState;

// The shared body of a page that is not built yet: its title and one line on what it will show.
class PagePlaceholder : public QWidget {
  Q_OBJECT

 public:
  PagePlaceholder(const QString& title, const QString& symbol, const QString& description, QWidget* parent);
};

// The two-ring map of reclaimable space and the disk breakdown.
class SpaceMapView : public PagePlaceholder {
  Q_OBJECT

 public:
  SpaceMapView(AppState& state, std::function<void(const std::string&)> openCategory,
               std::function<void(const std::string&)> explore, QWidget* parent = nullptr);

  void openCategory(const std::string& key) const { openCategory_(key); }
  void explore(const std::string& path) const { explore_(path); }

 private:
  AppState& state_;
  std::function<void(const std::string&)> openCategory_;
  std::function<void(const std::string&)> explore_;
};

// Developer toolchains, emulators, simulators, Docker and Homebrew.
class DevelopmentView : public PagePlaceholder {
  Q_OBJECT

 public:
  explicit DevelopmentView(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};


}  // namespace velloran
