/*
 * Ends a capture by emptying its slot, signalling both threads and joining them before the shared
 * flags are cleared.
 */
#include "agent/listening/capture.h"

namespace halvex::agent {

void stop_capture(Capture& capture) {
  std::unique_ptr<RunningCapture> running;
  {
    // The lock covers only the move, so it is not held during the joins.
    std::lock_guard g(capture.slot_mutex);
    running = std::move(capture.running);
  }
  if (running) {
    running->stop = true;
    if (running->capture_thread.joinable()) running->capture_thread.join();
    if (running->segmenter_thread.joinable()) running->segmenter_thread.join();
  }
  std::lock_guard g(capture.settings->mutex);
  capture.settings->active = false;
  capture.settings->recording = false;
}

}  // namespace halvex::agent
