#pragma once
// Whether the application shows a Dock icon (regular) or lives in the menu bar only
// (accessory). Qt has no such notion; this platform keeps the value so that the rest of the
// application behaves the same everywhere, and a Dock-owning system applies it.

namespace velloran::platform {

class ActivationPolicy {
 public:
  enum class Policy { regular, accessory };

  Policy policy() const { return policy_; }
  void setPolicy(Policy policy);

 private:
  Policy policy_ = Policy::regular;
};

}  // namespace velloran::platform
