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

}  // namespace velloran
