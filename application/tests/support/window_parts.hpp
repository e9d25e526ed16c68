#pragma once
// The main window as a person finds their way in it: the page it shows, the sheet over it,
// its sidebar and toolbar by the names the window gives them; a menu's entries by their text.

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "found.hpp"
#include "style.hpp"

namespace velloran_test {

// The page the window shows: the newest in its place (the one before goes on the next turn).
inline QWidget* shownPage(const QWidget& window) {
  const auto pages =
      named<QWidget>(&window, "pageHolder")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  return pages.isEmpty() ? nullptr : pages.last();
}
template <class Page>
Page* shownPageAs(const QWidget& window) {
  return qobject_cast<Page*>(shownPage(window));
}

// The sheet on screen over the window, or null.
inline QDialog* presentedSheet(const QWidget& window) {
  QDialog* shown = nullptr;
  for (QDialog* sheet : window.findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
    if (sheet->isVisible()) shown = sheet;
  return shown;
}

inline QListWidget* sidebarList(const QWidget& window) { return named<QListWidget>(&window, "sidebarList"); }
inline QAction* scanAction(const QWidget& window) { return named<QAction>(&window, "scanAgain"); }
inline QToolButton* selectionButton(const QWidget& window) { return named<QToolButton>(&window, "selectionMenu"); }
inline QPushButton* cleanButton(const QWidget& window) { return named<QPushButton>(&window, "cleanButton"); }

// Whether the button shows the prominent face: its inside the blue of a sheet's main action.
inline bool looksProminent(QPushButton* button) {
  const QImage face = button->grab().toImage();
  const QColor fill = velloran::ui::prominentFill(velloran::SystemColor::blue, QGuiApplication::palette());
  return face.pixelColor(6, face.height() / 2) == fill;
}

// The menu's visible entry with this text (separators have none), or null.
inline QAction* menuAction(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->isVisible() && action->text() == text) return action;
  return nullptr;
}

}  // namespace velloran_test
