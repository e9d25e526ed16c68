#pragma once
// The two Finder sounds played after removals: `SystemSound::movedToTrash.play()` after
// something went to the Trash, `SystemSound::trashEmptied.play()` after a permanent removal or
// emptying the Trash. Each flow decides which one it plays.
//
// Sounds are loaded from the system's Finder sound folder on first use and kept in a
// process-wide cache by file name. A sound that cannot be loaded (the folder is missing, as on
// Linux, or the file is not a sound) plays nothing, is reported nowhere and is not cached, so
// the next call tries the file again. Main thread only: the cache has no lock.
//
// Tests replace the platform's player with a recorder through `useBackend` to see which sound
// a flow chose.

#include <memory>
#include <string>
#include <string_view>

namespace velloran::platform {
class SoundBackend;
}

namespace velloran {

class SystemSound {
 public:
  static const SystemSound movedToTrash;  // "move to trash.aif"
  static const SystemSound trashEmptied;  // "empty trash.aif"

  static constexpr std::string_view folder =
      "/System/Library/Components/CoreAudio.component/Contents/SharedSupport/SystemSounds/finder/";

  std::string path() const { return std::string(folder) + fileName_; }

  // Stops the sound if it still plays from an earlier call and plays it from the start;
  // silent when it cannot be loaded. Never fails visibly.
  void play() const;

  // Replaces the process-wide player (the platform's by default) and empties the cache, whose
  // sounds belong to the old player. For tests; pass nothing to go back to the platform's.
  static void useBackend(std::shared_ptr<platform::SoundBackend> backend);

  friend bool operator==(const SystemSound&, const SystemSound&) = default;

 private:
  explicit SystemSound(std::string fileName) : fileName_(std::move(fileName)) {}
  std::string fileName_;
};

}  // namespace velloran
