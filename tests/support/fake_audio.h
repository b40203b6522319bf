#pragma once
// An audio layer without a sound card: its default devices and configurations are whatever the
// test says, its output streams record every frame the callback wrote, and its input streams
// deliver a given list of chunks; both pace themselves like a real device (one period every
// `period`), and a test can make a running stream fail as an unplugged device does.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/audio/audio.h"

namespace halvex::testing {

class FakeAudioLayer : public agent::AudioLayer {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned char> played;  // every output frame, as bytes in the stream's format
    size_t streams_built = 0;
    size_t streams_open = 0;
    std::deque<std::vector<unsigned char>> input;          // raw chunks the next input stream delivers
    std::function<void(const std::string&)> fail_running;  // the running stream's error callback
  };

  std::optional<agent::AudioDevice> output_device = agent::AudioDevice{"fake speaker"};
  std::optional<agent::AudioDevice> input_device = agent::AudioDevice{"fake mic"};
  agent::StreamConfig output_config{2, 48000, agent::SampleFormat::F32};
  agent::StreamConfig input_config{1, 16000, agent::SampleFormat::F32};
  std::optional<std::string> config_error;  // both configurations fail with it
  std::optional<std::string> build_error;   // building a stream fails with it
  std::chrono::milliseconds period{10};
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  std::optional<agent::AudioDevice> default_input_device() override { return input_device; }
  std::optional<agent::AudioDevice> default_output_device() override { return output_device; }
  Result<agent::StreamConfig> default_input_config(const agent::AudioDevice&) override {
    if (config_error) return fail(*config_error);
    return input_config;
  }
  Result<agent::StreamConfig> default_output_config(const agent::AudioDevice&) override {
    if (config_error) return fail(*config_error);
    return output_config;
  }
  Result<std::unique_ptr<agent::AudioStream>> build_input_stream(const agent::AudioDevice&,
                                                                 const agent::StreamConfig& config,
                                                                 agent::InputCallback on_data,
                                                                 agent::StreamErrorCallback on_error) override {
    if (build_error) return fail(*build_error);
    return std::unique_ptr<agent::AudioStream>(
        std::make_unique<Stream>(shared, config, period, nullptr, std::move(on_data), std::move(on_error)));
  }
  Result<std::unique_ptr<agent::AudioStream>> build_output_stream(const agent::AudioDevice&,
                                                                  const agent::StreamConfig& config,
                                                                  agent::OutputCallback on_data,
                                                                  agent::StreamErrorCallback on_error) override {
    if (build_error) return fail(*build_error);
    return std::unique_ptr<agent::AudioStream>(
        std::make_unique<Stream>(shared, config, period, std::move(on_data), nullptr, std::move(on_error)));
  }

  std::vector<unsigned char> played() const {
    std::lock_guard g(shared->mutex);
    return shared->played;
  }
  template <class T>
  std::vector<T> played_as() const {
    auto bytes = played();
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
  }
  size_t streams_open() const {
    std::lock_guard g(shared->mutex);
    return shared->streams_open;
  }
  size_t streams_built() const {
    std::lock_guard g(shared->mutex);
    return shared->streams_built;
  }
  // Queues raw chunks for the next input stream (in its configured format).
  template <class T>
  void queue_input(const std::vector<T>& chunk) {
    std::vector<unsigned char> bytes(chunk.size() * sizeof(T));
    std::memcpy(bytes.data(), chunk.data(), bytes.size());
    std::lock_guard g(shared->mutex);
    shared->input.push_back(std::move(bytes));
  }
  bool input_taken() const {
    std::lock_guard g(shared->mutex);
    return shared->input.empty();
  }
  // Makes the running stream fail as an unplugged device would.
  void unplug() {
    std::function<void(const std::string&)> fail_now;
    {
      std::lock_guard g(shared->mutex);
      fail_now = shared->fail_running;
    }
    if (fail_now) fail_now("device unplugged");
  }

 private:
  class Stream : public agent::AudioStream {
   public:
    Stream(std::shared_ptr<Shared> shared, agent::StreamConfig config, std::chrono::milliseconds period,
           agent::OutputCallback on_output, agent::InputCallback on_input, agent::StreamErrorCallback on_error)
        : shared_(std::move(shared)),
          config_(config),
          period_(period),
          on_output_(std::move(on_output)),
          on_input_(std::move(on_input)),
          on_error_(std::move(on_error)) {
      std::lock_guard g(shared_->mutex);
      ++shared_->streams_built;
      ++shared_->streams_open;
    }
    ~Stream() override {
      stop_.store(true);
      if (thread_.joinable()) thread_.join();
      std::lock_guard g(shared_->mutex);
      --shared_->streams_open;
      shared_->fail_running = nullptr;
      shared_->changed.notify_all();
    }
    Result<void> play() override {
      {
        std::lock_guard g(shared_->mutex);
        shared_->fail_running = [this](const std::string& message) {
          failed_.store(true);
          if (on_error_) on_error_(message);
        };
      }
      thread_ = std::thread([this] { run(); });
      return {};
    }

   private:
    void run() {
      const size_t frame_bytes = agent::sample_format_bytes(config_.format) * config_.channels;
      const size_t frames = std::max<size_t>(1, config_.sample_rate * period_.count() / 1000);
      std::vector<unsigned char> buffer(frames * frame_bytes);
      while (!stop_.load() && !failed_.load()) {
        if (on_output_) {
          on_output_(buffer.data(), frames);
          std::lock_guard g(shared_->mutex);
          shared_->played.insert(shared_->played.end(), buffer.begin(), buffer.end());
        } else if (on_input_) {
          std::vector<unsigned char> chunk;
          {
            std::lock_guard g(shared_->mutex);
            if (!shared_->input.empty()) {
              chunk = std::move(shared_->input.front());
              shared_->input.pop_front();
            }
          }
          if (!chunk.empty()) on_input_(chunk.data(), chunk.size() / frame_bytes);
        }
        std::this_thread::sleep_for(period_);
      }
    }

    std::shared_ptr<Shared> shared_;
    agent::StreamConfig config_;
    std::chrono::milliseconds period_;
    agent::OutputCallback on_output_;
    agent::InputCallback on_input_;
    agent::StreamErrorCallback on_error_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
  };
};

}  // namespace halvex::testing
