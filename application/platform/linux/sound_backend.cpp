#include "sound_backend.hpp"

namespace velloran::platform {
namespace {

// Linux has neither the Finder's sound files nor a system sound player the application could
// rely on, so every load fails and every removal flow carries on in silence, as it does on a
// Mac whose Finder sounds are missing.
class NoSystemSounds final : public SoundBackend {
 public:
  std::shared_ptr<Sound> load(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<SoundBackend> systemSoundBackend() { return std::make_unique<NoSystemSounds>(); }

}  // namespace velloran::platform
