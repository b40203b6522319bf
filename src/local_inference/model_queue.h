#pragma once
// One request at a time per AI machine: a first-come, first-served list of (ticket, server)
// places shared by the whole process. A request holds its server while its place is the first
// one for that server; requests for different servers never wait for each other.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/guarded.h"
#include "framework/core/result.h"

namespace halvex::local_inference {

inline constexpr const char* kQueueUnavailable = "Model queue unavailable.";
inline constexpr const char* kWaitingStatus = "Waiting for AI machine";

class ModelQueue {
 public:
  explicit ModelQueue(std::chrono::milliseconds poll = std::chrono::milliseconds(75)) : poll_(poll) {}

  // The process-wide queue: created on first use and never destroyed, so detached run threads
  // can still leave it while the process exits.
  static ModelQueue& shared();

  // Appends a place at the back for `server` (a normalised base address) and returns its ticket.
  Result<uint64_t> join(const std::string& server);

  // Returns once `ticket` is the first place for `server`. Fails with "cancelled" (after leaving)
  // when `cancel` is set, or when the queue became unusable. `on_waiting` is called once, the
  // first time the request finds another one ahead of it.
  Result<void> wait_for_turn(uint64_t ticket, const std::string& server, const std::atomic<bool>& cancel,
                             const std::function<void(const std::string&)>& on_waiting = {});

  // Removes the place. Every request that joined calls it once, whatever happened after.
  void leave(uint64_t ticket);

 private:
  std::chrono::milliseconds poll_;
  std::atomic<uint64_t> next_ticket_{1};
  Guarded<std::vector<std::pair<uint64_t, std::string>>> places_;
};

// Holds a place from join to leave; leaving happens on every path out of the scope.
class QueuePlace {
 public:
  QueuePlace(ModelQueue& queue, uint64_t ticket) : queue_(&queue), ticket_(ticket) {}
  ~QueuePlace() {
    if (queue_) queue_->leave(ticket_);
  }
  QueuePlace(const QueuePlace&) = delete;
  QueuePlace& operator=(const QueuePlace&) = delete;
  uint64_t ticket() const { return ticket_; }

 private:
  ModelQueue* queue_;
  uint64_t ticket_;
};

}  // namespace halvex::local_inference
