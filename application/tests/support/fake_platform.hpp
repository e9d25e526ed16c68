#pragma once
// Platform services for the application state's tests: applications that "launch" and
// "quit" on request, an activation the test triggers, volume capacities the test chooses
// (and counts the probes of), a clock that stands still until the test moves it, a sound
// player that records what it was asked to play and a URL opener that records what it opened.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_activation.hpp"
#include "clock.hpp"
#include "running_apps.hpp"
#include "sound_backend.hpp"
#include "system_sound.hpp"
#include "url_opener.hpp"
#include "volume_info.hpp"

namespace velloran_test {

class FakeRunningApps final : public velloran::platform::RunningApps {
 public:
  bool isRunning(const std::string& bundleId) const override {
    const auto it = running_.find(bundleId);
    return it != running_.end() && it->second > 0;
  }
  void launch(const std::string& bundleId) {
    ++running_[bundleId];
    emit launched();
  }
  // The ordinary quit request: every instance obeys unless the test made them refuse.
  void requestQuit(const std::string& bundleId) override {
    quitRequests.push_back(bundleId);
    if (refuseQuit) return;
    while (isRunning(bundleId)) quit(bundleId);
  }
  std::vector<std::string> quitRequests;
  bool refuseQuit = false;

  void quit(const std::string& bundleId) {
    if (running_[bundleId] > 0) --running_[bundleId];
    emit terminated();
  }

 private:
  std::map<std::string, int> running_;  // instances per bundle identifier
};

class FakeActivation final : public velloran::platform::AppActivation {
 public:
  void activate() { emit becameActive(); }
};

class FakeVolumeInfo final : public velloran::platform::VolumeInfo {
 public:
  std::optional<velloran::platform::VolumeCapacities> capacities;  // none: the request fails
  mutable int probes = 0;

  std::optional<velloran::platform::VolumeCapacities> rootVolumeCapacities() const override {
    ++probes;
    return capacities;
  }

  std::optional<std::vector<velloran::platform::MountedVolume>> mounted;  // none: no list
  std::optional<std::vector<velloran::platform::MountedVolume>> mountedVolumes() const override { return mounted; }
};

class FakeClock final : public velloran::platform::Clock {
 public:
  double now = 1'700'000'000.0;
  double secondsSince1970() const override { return now; }
};

// Plays nothing, remembers everything. Only the paths in `available` load; every other load
// fails as a missing file does. Install it with SystemSound::useBackend (ScopedSounds does
// that for one test and puts the platform's player back afterwards).
class FakeSoundBackend final : public velloran::platform::SoundBackend {
 public:
  std::set<std::string> available;  // full paths that load
  std::vector<std::string> loads;   // every load attempt, by full path
  std::vector<std::string> log;     // "stop <file name>" and "play <file name>", in order

  // File names of the sounds started, in order: which sound each flow chose.
  std::vector<std::string> played() const {
    std::vector<std::string> names;
    for (const std::string& entry : log)
      if (entry.rfind("play ", 0) == 0) names.push_back(entry.substr(5));
    return names;
  }

  std::shared_ptr<Sound> load(const std::string& path) override {
    loads.push_back(path);
    if (available.count(path) == 0) return nullptr;
    return std::make_shared<Recorded>(this, path.substr(path.rfind('/') + 1));
  }

  // Makes both Finder sounds load.
  void provideFinderSounds() {
    available.insert(velloran::SystemSound::movedToTrash.path());
    available.insert(velloran::SystemSound::trashEmptied.path());
  }

 private:
  class Recorded final : public Sound {
   public:
    Recorded(FakeSoundBackend* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    void stop() override { owner_->log.push_back("stop " + name_); }
    void play() override { owner_->log.push_back("play " + name_); }

   private:
    FakeSoundBackend* owner_;
    std::string name_;
  };
};

// Installs a recording sound player for the life of this object.
class ScopedSounds {
 public:
  ScopedSounds() : backend(std::make_shared<FakeSoundBackend>()) { velloran::SystemSound::useBackend(backend); }
  ~ScopedSounds() { velloran::SystemSound::useBackend(nullptr); }
  ScopedSounds(const ScopedSounds&) = delete;
  ScopedSounds& operator=(const ScopedSounds&) = delete;

  std::shared_ptr<FakeSoundBackend> backend;
};

// Records every address it is asked to open; answers `handled`.
class FakeUrlOpener final : public velloran::platform::UrlOpener {
 public:
  bool canOpen(const std::string&) const override { return hasHandlers; }
  bool open(const std::string& url) override {
    opened.push_back(url);
    return handled;
  }
  std::vector<std::string> opened;
  bool handled = true;
  bool hasHandlers = true;  // false: a system with no handler for any address
};

}  // namespace velloran_test
