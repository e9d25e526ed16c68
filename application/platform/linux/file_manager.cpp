#include "file_manager.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace velloran::platform {

void revealInFileManager(const std::string& path) {
  // The desktop's file manager cannot be asked to select one item: it opens the folder that
  // holds it.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
}

}  // namespace velloran::platform
