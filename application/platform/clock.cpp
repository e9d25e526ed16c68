/*
 * Reads the system clock and converts its time since epoch into fractional seconds.
 */
#include "clock.hpp"

#include <chrono>

namespace velloran::platform {

double SystemClock::secondsSince1970() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace velloran::platform
