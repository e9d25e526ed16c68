/*
 * Looks up an application bundle's icon with Qt's file icon provider. Falls back to a kit symbol;
 * the label helper wraps the same icon.
 */
#include "application_icon.hpp"

#include <QFileIconProvider>
#include <QFileInfo>

#include "kit.hpp"

namespace velloran {

QIcon applicationIcon(const std::string& path) {
  const QIcon icon = QFileIconProvider().icon(QFileInfo(QString::fromStdString(path)));
  // A non-null icon can still yield no pixmap, so a 32 × 32 render is also required.
  if (!icon.isNull() && !icon.pixmap(32, 32).isNull()) return icon;
  return ui::Symbols::icon(QStringLiteral("app.badge"), ui::LabelStyle::secondary);
}

QLabel* applicationIconLabel(const std::string& path, int side, QWidget* parent) {
  return ui::iconLabel(applicationIcon(path), side, parent);
}

}  // namespace velloran
