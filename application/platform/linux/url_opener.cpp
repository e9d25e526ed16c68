#include "url_opener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace velloran::platform {

namespace {

// Web pages go to the desktop's browser; other schemes (the macOS settings pages) have no
// handler here and are dropped.
class DesktopUrlOpener final : public UrlOpener {
 public:
  bool canOpen(const std::string& url) const override {
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    if (!target.isValid()) return false;
    const QString scheme = target.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
  }

  bool open(const std::string& url) override {
    if (!canOpen(url)) return false;
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  }
};

}  // namespace

UrlOpener& systemUrlOpener() {
  static DesktopUrlOpener opener;
  return opener;
}

}  // namespace velloran::platform
