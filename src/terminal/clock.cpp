/*
 * Implements the Clock interface on the standard library's monotonic clock, as one shared object
 * without state that is created on the first call.
 */
#include "terminal/clock.h"

#include <thread>

namespace halvex::terminal {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration d) const override { std::this_thread::sleep_for(d); }
};

}  // namespace

std::shared_ptr<const Clock> steady_clock() {
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

}  // namespace halvex::terminal
