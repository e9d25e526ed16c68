#include "url_opener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace velloran::platform {

namespace {

// Web pages go to the desktop's browser; other schemes (the macOS settings pages) have no
// handler here and are dropped.
class DesktopUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override {
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    if (!target.isValid()) return false;
    const QString scheme = target.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    return QDesktopServices::openUrl(target);
  }
};

}  // namespace

UrlOpener& systemUrlOpener() {
  static DesktopUrlOpener opener;
  return opener;
}

}  // namespace velloran::platform
