#include <signal.h>
#include <unistd.h>

#include "agent/capture.h"
#include "agent/engine.h"
#include "agent/voice_engine.h"

namespace halvex::agent {

std::filesystem::path whisper_server_dir(const std::filesystem::path& resource_dir) {
  return resource_dir / "whisper-bin";
}

std::string espeak_dir(const std::filesystem::path& resource_dir) { return (resource_dir / "espeak").string(); }

void shutdown_engine(Engine& engine) {
  std::lock_guard g(engine.mutex);
  if (engine.server) {
    engine.server->signal(SIGKILL);
    engine.server->wait_for(std::nullopt);
    engine.server.reset();
  }
  engine.loaded_model.reset();
  if (engine.lock_port_fd >= 0) ::close(engine.lock_port_fd);
  engine.lock_port_fd = -1;
}

void UtteranceChannel::send(Utterance utterance) {
  {
    std::lock_guard g(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(utterance));
  }
  cv_.notify_one();
}

std::optional<Utterance> UtteranceChannel::receive() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  Utterance u = std::move(queue_.front());
  queue_.pop_front();
  return u;
}

void UtteranceChannel::close() {
  {
    std::lock_guard g(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

void stop_capture(Capture& capture) {
  std::unique_ptr<RunningCapture> running;
  {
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

void transcribe_utterances(EmitFn emit, std::shared_ptr<Engine> engine, std::shared_ptr<MicSettings> settings,
                           std::shared_ptr<UtteranceChannel> utterances) {
  // Nothing produces utterances until capture exists; each one that arrives is dropped.
  while (utterances->receive()) {
  }
}

}  // namespace halvex::agent
