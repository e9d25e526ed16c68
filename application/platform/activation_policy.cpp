/*
 * Stores the chosen policy; nothing here applies it to the system.
 */
#include "activation_policy.hpp"

namespace velloran::platform {

void ActivationPolicy::setPolicy(Policy policy) { policy_ = policy; }

}  // namespace velloran::platform
