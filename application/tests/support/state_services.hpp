#pragma once
// What an application state needs around it in a test: a temporary home (made $HOME) with its
// settings file, and the fake platform services.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <chrono>

#include "app_state.hpp"
#include "defaults.hpp"
#include "fake_platform.hpp"

namespace velloran_test {

// Points the settings of the whole test program at a folder of its own: nothing may reach the
// real settings location.
inline void keepSettingsAway() {
  static QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
}

// Makes the application's settings made from now on (platform::Defaults) live in `folder`, in
// <folder>/Velloran/Velloran.conf, as they do in $XDG_CONFIG_HOME when the application runs.
inline void settingsIn(const QString& folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

// The settings of a test's own in `folder`: made there, and left there for what comes after.
struct SettingsFolder {
  explicit SettingsFolder(const QString& folder) { settingsIn(folder); }
};

struct StateServices {
  QTemporaryDir home;
  SettingsFolder settingsFolder{home.path()};
  velloran::platform::Defaults defaults;
  FakeRunningApps runningApps;
  FakeActivation activation;
  FakeVolumeInfo volumes;
  FakeClock clock;

  StateServices() { qputenv("HOME", home.path().toUtf8()); }

  velloran::AppState::Services services(std::chrono::milliseconds scheduleInterval = std::chrono::hours(1)) {
    return velloran::AppState::Services{defaults, runningApps, activation, volumes, clock, scheduleInterval};
  }
};

}  // namespace velloran_test
