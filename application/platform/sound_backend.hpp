#pragma once
// Playback of the system's own sound files. The application ships no sound: it plays the
// Finder's, and only where the platform has them.

#include <memory>
#include <string>

namespace velloran::platform {

class SoundBackend {
 public:
  // One loaded sound, kept for as long as someone holds it.
  class Sound {
   public:
    virtual ~Sound() = default;
    virtual void stop() = 0;
    virtual void play() = 0;  // from the start
  };

  virtual ~SoundBackend() = default;

  // The sound in this file; nothing when the file is missing, unreadable or not a sound.
  virtual std::shared_ptr<Sound> load(const std::string& path) = 0;
};

// This platform's player of system sounds.
std::unique_ptr<SoundBackend> systemSoundBackend();

}  // namespace velloran::platform
