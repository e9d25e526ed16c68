#pragma once
// The development page as a person finds their way in it: its list, footer and alerts by the
// names the page gives them, a row by its id, and the rectangle its button is drawn in.

#include <QListView>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

#include "dev_row_delegate.hpp"
#include "development_model.hpp"
#include "found.hpp"

namespace velloran_test {

inline QListView* developmentList(const QWidget& page) { return named<QListView>(&page, "developmentList"); }
inline velloran::views::DevelopmentModel* developmentModel(const QWidget& page) {
  return modelOf<velloran::views::DevelopmentModel>(&page, "developmentList");
}

// The first row with this id, or -1.
inline int rowOfId(const QWidget& page, const std::string& id) {
  const velloran::views::DevelopmentModel* model = developmentModel(page);
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->rowAt(row)->id == id) return row;
  return -1;
}

// Where a row's button is drawn in the list's viewport; empty when the row has none.
inline QRect buttonRect(const QWidget& page, int row) {
  const velloran::views::DevRow* shown = developmentModel(page)->rowAt(row);
  if (!shown || !shown->removal) return {};
  QListView* list = developmentList(page);
  return velloran::views::DevRowDelegate::buttonRect(list->visualRect(list->model()->index(row, 0)),
                                                     shown->actionTitle);
}

// The newest alert of this name that is open on the page, or null.
inline QMessageBox* openAlert(const QWidget& page, const char* name) {
  QMessageBox* open = nullptr;
  for (QMessageBox* box : page.findChildren<QMessageBox*>(QString::fromLatin1(name)))
    if (box->isVisible()) open = box;
  return open;
}
// The confirmation a removal waits for, and the alert of a removal that failed.
inline QMessageBox* confirmation(const QWidget& page) { return openAlert(page, "removalConfirmation"); }
inline QMessageBox* failureAlert(const QWidget& page) { return openAlert(page, "removalFailure"); }

// What the page shows in place of its list: "error", "list" or "progress".
inline QString shownContent(const QWidget& page) {
  if (named<QWidget>(&page, "unavailableView")->isVisibleTo(&page)) return QStringLiteral("error");
  if (developmentList(page)->isVisibleTo(&page)) return QStringLiteral("list");
  if (named<QWidget>(&page, "loadingView")->isVisibleTo(&page)) return QStringLiteral("progress");
  return QString();
}

}  // namespace velloran_test
