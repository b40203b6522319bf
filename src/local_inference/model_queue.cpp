/*
 * Keeps separate turn orders for different servers inside one locked list. A request joins at the
 * back, polls until no earlier place names its server, and leaves so that the next one can pass.
 * Waiters sleep between looks, without the lock.
 */
#include "local_inference/model_queue.h"

#include <algorithm>
#include <thread>

namespace halvex::local_inference {

ModelQueue& ModelQueue::shared() {
  static ModelQueue* queue = new ModelQueue();  // leaked on purpose
  return *queue;
}

Result<uint64_t> ModelQueue::join(const std::string& server) {
  auto places = places_.lock();
  if (places.broken()) return fail(kQueueUnavailable);
  // Drawn while the list is locked, so ticket order and list order agree.
  uint64_t ticket = next_ticket_.fetch_add(1);
  places->emplace_back(ticket, server);
  return ticket;
}

Result<void> ModelQueue::wait_for_turn(uint64_t ticket, const std::string& server, const std::atomic<bool>& cancel,
                                       const std::function<void(const std::string&)>& on_waiting) {
  bool reported = false;
  for (;;) {
    if (cancel.load()) {
      leave(ticket);
      return fail("cancelled");
    }
    {
      auto places = places_.lock();
      if (places.broken()) return fail(kQueueUnavailable);
      // With places (1, A), (2, B), (3, A), ticket 2 passes at once and ticket 3 waits until 1 is
      // erased.
      auto first = std::find_if(places->begin(), places->end(), [&](const auto& p) { return p.second == server; });
      if (first != places->end() && first->first == ticket) return {};
    }
    if (!reported && on_waiting) on_waiting(kWaitingStatus);
    reported = true;
    std::this_thread::sleep_for(poll_);
  }
}

void ModelQueue::leave(uint64_t ticket) {
  auto places = places_.lock();
  if (places.broken()) return;
  // Erasing an absent ticket does nothing, so leaving again after a cancelled wait is harmless.
  std::erase_if(*places, [&](const auto& p) { return p.first == ticket; });
}

}  // namespace halvex::local_inference
