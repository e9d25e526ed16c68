#pragma once
// The picture of an application bundle, as the uninstaller's list and sheet show it.

#include <QIcon>

#include <string>

class QLabel;
class QWidget;

namespace velloran {

// The workspace's icon for an application bundle; a generic application symbol when the
// system has none to give (no icon theme, a bundle that is gone).
QIcon applicationIcon(const std::string& path);

// A label that shows that icon, `side` points square.
QLabel* applicationIconLabel(const std::string& path, int side, QWidget* parent = nullptr);

}  // namespace velloran
