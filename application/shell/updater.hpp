#pragma once
// The software updater. This build names no update feed and uses no network: the updater is
// created unstarted, starts only when a feed is named, never can check, and keeps only its
// automatic-check flag.

#include <QString>

namespace velloran::platform {
class Defaults;
}

namespace velloran {

class Updater {
 public:
  explicit Updater(platform::Defaults& defaults, QString feedUrl = QString());

  // The update feed of this build; empty when it names none.
  static QString buildFeedUrl();

  const QString& feedUrl() const { return feedUrl_; }
  bool started() const { return started_; }
  void start();
  bool canCheckForUpdates() const;
  void checkForUpdates();
  bool automaticallyChecksForUpdates() const;
  void setAutomaticallyChecksForUpdates(bool on);

 private:
  platform::Defaults& defaults_;
  QString feedUrl_;
  bool started_ = false;
};

}  // namespace velloran
