#pragma once
// The development page's list: one model of plain rows, ready to paint, so a toolchain with
// hundreds of versions costs no widgets.

#include <QAbstractListModel>

#include <string>
#include <vector>

#include "development_sections.hpp"

namespace velloran::views {

class DevelopmentModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const DevRow* rowAt(int row) const;
  // Takes the new rows. When they are the same rows as before (same ids in the same order) the
  // views only repaint; otherwise the list is laid out anew. Returns whether it was laid out.
  bool setRows(std::vector<DevRow> rows);

 private:
  std::vector<DevRow> rows_;
};

}  // namespace velloran::views
