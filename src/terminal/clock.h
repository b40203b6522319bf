#pragma once
// Monotonic time as the terminal threads see it. The real clock is steady_clock; tests of the
// busy rules drive a fake one so that 45 seconds cost no wall time.
#include <chrono>
#include <memory>

namespace halvex::terminal {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  virtual void sleep_for(duration d) const = 0;
};

// The process-wide steady clock.
std::shared_ptr<const Clock> steady_clock();

}  // namespace halvex::terminal
