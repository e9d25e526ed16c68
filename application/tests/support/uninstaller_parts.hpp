#pragma once
// The uninstaller page and its sheet as a person finds their way in them: the parts by the
// names the page gives them, the sheet's screen by the one that is shown.

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app_list_model.hpp"
#include "found.hpp"
#include "review_plans.hpp"
#include "uninstall_sheet.hpp"

namespace velloran_test {

inline QListView* appListView(const QWidget& page) { return named<QListView>(&page, "appList"); }
inline velloran::AppListModel* appModel(const QWidget& page) {
  return modelOf<velloran::AppListModel>(&page, "appList");
}
inline QLineEdit* searchField(const QWidget& page) { return named<QLineEdit>(&page, "searchField"); }
inline QWidget* loadingView(const QWidget& page) { return named<QWidget>(&page, "loadingView"); }
inline QWidget* selectionBar(const QWidget& page) { return named<QWidget>(&page, "selectionBar"); }
inline QLabel* selectionText(const QWidget& page) { return named<QLabel>(&page, "selectionText"); }
inline QPushButton* deselectAllButton(const QWidget& page) { return named<QPushButton>(&page, "deselectAllButton"); }
inline QPushButton* uninstallSelectedButton(const QWidget& page) {
  return named<QPushButton>(&page, "uninstallSelectedButton");
}

// The sheet the page presents, or null while there is none.
inline velloran::UninstallSheet* uninstallSheet(const QWidget& page) {
  return page.findChild<velloran::UninstallSheet*>(QStringLiteral("uninstallSheet"));
}

// The screen the sheet shows: "loading", "review", "working", "finished" or "unplanned"; empty
// when none is shown.
inline QString sheetScreen(const QWidget& sheet) {
  for (const char* screen : {"loading", "review", "working", "finished", "unplanned"}) {
    // The screen before lingers, hidden, until its turn to go comes.
    for (const QWidget* shown : sheet.findChildren<QWidget*>(QString::fromLatin1(screen) + QStringLiteral("Screen")))
      if (shown->isVisibleTo(&sheet)) return QString::fromLatin1(screen);
  }
  return QString();
}

// The review the sheet shows, or null on any other screen.
inline velloran::ReviewPlans* shownReview(const QWidget& sheet) {
  for (velloran::ReviewPlans* review : sheet.findChildren<velloran::ReviewPlans*>(QStringLiteral("reviewScreen")))
    if (review->isVisibleTo(&sheet)) return review;
  return nullptr;
}

}  // namespace velloran_test
