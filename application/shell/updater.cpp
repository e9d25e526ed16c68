/*
 * Holds the update feed address and the automatic-check setting. start() enables checks only when
 * a feed address was given, and a check then only logs the request.
 */
#include "updater.hpp"

#include <QtGlobal>

#include "defaults.hpp"

namespace velloran {

namespace {
constexpr const char* kAutomaticChecksKey = "updaterAutomaticallyChecks";
}

Updater::Updater(platform::Defaults& defaults, QString feedUrl) : defaults_(defaults), feedUrl_(std::move(feedUrl)) {}

QString Updater::buildFeedUrl() { return QString(); }

void Updater::start() {
  if (!feedUrl_.isEmpty()) started_ = true;
}

bool Updater::canCheckForUpdates() const { return started_ && !feedUrl_.isEmpty(); }

void Updater::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  qInfo("update check requested for %s", qPrintable(feedUrl_));
}

// The setting is stored in the defaults, and a missing key means automatic checks are off.
bool Updater::automaticallyChecksForUpdates() const { return defaults_.boolean(kAutomaticChecksKey).value_or(false); }

void Updater::setAutomaticallyChecksForUpdates(bool on) { defaults_.setBoolean(kAutomaticChecksKey, on); }

}  // namespace velloran
