#pragma once
// What an application state needs around it in a test: a temporary home (made $HOME) with its
// settings file, and the fake platform services.

#include <QByteArray>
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

struct StateServices {
  QTemporaryDir home;
  velloran::platform::Defaults defaults{home.filePath("settings.ini")};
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
