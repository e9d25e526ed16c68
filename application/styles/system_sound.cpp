#include "system_sound.hpp"

#include <map>

#include "sound_backend.hpp"

namespace velloran {
namespace {

struct Player {
  std::shared_ptr<platform::SoundBackend> backend;
  std::map<std::string, std::shared_ptr<platform::SoundBackend::Sound>> cache;  // by file name, never emptied
};

Player& player() {
  static Player instance;
  if (!instance.backend) instance.backend = platform::systemSoundBackend();
  return instance;
}

}  // namespace

const SystemSound SystemSound::movedToTrash{"move to trash.aif"};
const SystemSound SystemSound::trashEmptied{"empty trash.aif"};

void SystemSound::play() const {
  Player& p = player();
  std::shared_ptr<platform::SoundBackend::Sound> sound;
  if (const auto it = p.cache.find(fileName_); it != p.cache.end()) sound = it->second;
  if (!sound) sound = p.backend->load(path());
  if (!sound) return;
  p.cache[fileName_] = sound;
  // One sound object per file: a second call restarts it rather than overlapping a copy.
  sound->stop();
  sound->play();
}

void SystemSound::useBackend(std::shared_ptr<platform::SoundBackend> backend) {
  Player& p = player();
  p.cache.clear();
  p.backend = backend ? std::move(backend) : platform::systemSoundBackend();
}

}  // namespace velloran
