// Figures for the model proxy (see README.md), each against the same loopback model server
// reached directly:
//  1. added latency per streamed chunk: the server holds each chunk until the client has the
//     previous one, so every chunk is one round trip; median and p90 over many chunks;
//  2. throughput of a long stream whose chunks carry reasoning and content (so the proxy rewrites
//     every line), in chunks per second.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_model_server.h"
#include "model_proxy/reservation.h"
#include "model_proxy/serve.h"

using namespace halvex;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

struct Sink {
  std::function<void(std::string_view)> on_piece;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Sink*>(user)->on_piece(std::string_view(data, size * n));
  return size * n;
}

void post(const std::string& base, Sink& sink) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, (base + "/v1/chat/completions").c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  curl_easy_cleanup(curl);
}

json chunk(size_t i, bool reasoning) {
  json delta = {{"content", "tok" + std::to_string(i) + " "}};
  if (reasoning) delta["reasoning_content"] = "because " + std::to_string(i);
  return {{"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}}}},
          {"id", "chatcmpl-x8Kq2bJt0aV7mZc1"},
          {"model", "qwen3.8-27b"},
          {"object", "chat.completion.chunk"}};
}

// Round-trip times (microseconds) of `chunks` chunks, each released once the previous arrived.
// A release that reaches the server before it starts holding is lost; a watchdog repeats it after
// half a second and that sample is dropped.
std::vector<double> round_trips(testing::FakeModelServer& fake, const std::string& base, size_t chunks) {
  json frames = json::array();
  for (size_t i = 0; i < chunks; ++i) {
    frames.push_back("data: " + chunk(i, true).dump() + "\n\n");
    frames.push_back({{"hold", true}});
  }
  fake.push_reply({{"frames", frames}});
  std::vector<double> out;
  std::mutex mutex;
  auto last = Clock::now();
  size_t seen = 0;
  bool repeated = false, done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      size_t before = seen;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      lock.lock();
      if (!done && seen == before && seen > 0) {
        repeated = true;
        fake.release();
      }
    }
  });
  Sink sink{[&](std::string_view piece) {
    size_t lines = static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n')) / 2;
    if (lines == 0) return;
    std::lock_guard lock(mutex);
    auto now = Clock::now();
    if (seen > 0 && !repeated) out.push_back(std::chrono::duration<double, std::micro>(now - last).count());
    seen += lines;
    repeated = false;
    last = Clock::now();
    fake.release();
  }};
  post(base, sink);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  watchdog.join();
  return out;
}

double chunks_per_second(testing::FakeModelServer& fake, const std::string& base, size_t chunks) {
  std::vector<json> events;
  for (size_t i = 0; i < chunks; ++i) events.push_back(chunk(i, i % 4 == 0));
  fake.push_reply({{"events", events}});
  size_t bytes = 0;
  Sink sink{[&](std::string_view piece) { bytes += piece.size(); }};
  auto start = Clock::now();
  post(base, sink);
  if (bytes == 0) std::abort();
  return static_cast<double>(chunks) / std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  size_t chunks = argc > 1 ? std::stoul(argv[1]) : 2000;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  testing::FakeModelServer fake;
  auto reservation = model_proxy::reserve_proxy_port();
  if (!reservation || !model_proxy::start_model_proxy(reservation->listener, [](const std::string&, auto) {})) return 1;
  model_proxy::set_model_proxy_upstream(fake.url());
  const std::string proxy = reservation->url;

  // Warm up both paths, then alternate so background load hits both alike.
  (void)round_trips(fake, fake.url(), 50);
  (void)round_trips(fake, proxy, 50);
  std::vector<double> direct, proxied;
  for (int round = 0; round < 4; ++round) {
    auto d = round_trips(fake, fake.url(), chunks / 4);
    auto p = round_trips(fake, proxy, chunks / 4);
    direct.insert(direct.end(), d.begin(), d.end());
    proxied.insert(proxied.end(), p.begin(), p.end());
  }
  std::printf("per-chunk round trip, direct:  median %.1f us, p90 %.1f us (%zu chunks)\n", percentile(direct, 0.5),
              percentile(direct, 0.9), direct.size());
  std::printf("per-chunk round trip, proxied: median %.1f us, p90 %.1f us\n", percentile(proxied, 0.5),
              percentile(proxied, 0.9));
  std::printf("added latency per chunk (median): %.1f us\n", percentile(proxied, 0.5) - percentile(direct, 0.5));

  std::vector<double> direct_rate, proxied_rate;
  for (int round = 0; round < 5; ++round) {
    direct_rate.push_back(chunks_per_second(fake, fake.url(), chunks * 10));
    proxied_rate.push_back(chunks_per_second(fake, proxy, chunks * 10));
  }
  double d = percentile(direct_rate, 0.5), p = percentile(proxied_rate, 0.5);
  std::printf("throughput, %zu chunks: direct %.0f/s, proxied %.0f/s, ratio %.2f\n", chunks * 10, d, p, p / d);
  return 0;
}
