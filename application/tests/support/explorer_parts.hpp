#pragma once
// The explorer page as a person finds their way in it: its list, breadcrumb, menus, footer
// and confirmation by the names the page gives them, and its rows through the list's model.

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <vector>

#include "elided_label.hpp"
#include "explorer_model.hpp"
#include "found.hpp"
#include "records.hpp"

namespace velloran_test {

inline QListView* exploreList(const QWidget& page) { return named<QListView>(&page, "exploreList"); }
inline velloran::ExplorerModel* exploreModel(const QWidget& page) {
  return modelOf<velloran::ExplorerModel>(&page, "exploreList");
}

// The folder's entries in the order the list shows them.
inline std::vector<velloran::BrowseEntry> shownEntries(const QWidget& page) {
  const velloran::ExplorerModel* model = exploreModel(page);
  std::vector<velloran::BrowseEntry> out;
  for (int row = 0; row < model->entryCount(); ++row) out.push_back(*model->entryAt(row));
  return out;
}

// The sort order the page's menu has ticked ("By Size" or "By Name").
inline QString tickedSort(const QWidget& page) {
  QString ticked;
  for (QAction* action : named<QToolButton>(&page, "exploreSort")->menu()->actions())
    if (action->isChecked()) ticked += action->text();
  return ticked;
}

inline QMenu* locationMenu(const QWidget& page) { return named<QToolButton>(&page, "exploreLocation")->menu(); }

// The newest Move to Trash confirmation that is open, or null.
inline QMessageBox* trashConfirmation(const QWidget& page) {
  QMessageBox* open = nullptr;
  for (QMessageBox* box : page.findChildren<QMessageBox*>(QStringLiteral("exploreTrashConfirmation")))
    if (box->isVisible()) open = box;
  return open;
}

// The breadcrumb's current folder: the newest, the trail before it goes on the next turn.
inline velloran::ui::ElidedLabel* currentCrumb(const QWidget& page) {
  const auto crumbs = page.findChildren<velloran::ui::ElidedLabel*>(QStringLiteral("exploreCurrentCrumb"));
  return crumbs.isEmpty() ? nullptr : crumbs.last();
}

// What the page shows in place of its list: "exploreList", "exploreProgress" or "exploreError".
inline QString exploreContent(const QWidget& page) {
  for (const char* name : {"exploreList", "exploreProgress", "exploreError"})
    if (named<QWidget>(&page, name)->isVisibleTo(&page)) return QString::fromLatin1(name);
  return QString();
}

}  // namespace velloran_test
