#include "activation_policy.hpp"

namespace velloran::platform {

void ActivationPolicy::setPolicy(Policy policy) {
  if (policy == policy_) return;
  policy_ = policy;
  emit policyChanged();
}

}  // namespace velloran::platform
