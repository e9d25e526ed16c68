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

  // Why checking does nothing in a build without a feed; shown beside the disabled controls.
  static constexpr const char* kNoFeed = "This build has no update feed, so Velloran never checks for updates.";

  bool hasFeed() const { return !feedUrl_.isEmpty(); }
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
