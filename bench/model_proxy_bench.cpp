// Figures for the model proxy (see README.md), each against the same loopback model server
// reached directly, with proxied and direct rounds interleaved:
//  1. bytes per second of a long streamed answer (a short reasoning phase, then content) from a
//     server that keeps its connections, read by one kept-alive client;
//  2. time to the first byte of a short streamed answer, each request on a new client connection;
//  3. added latency per streamed chunk: the server holds each chunk until the client has the
//     previous one, so every chunk is one round trip; median and p90 over many chunks;
//  4. throughput of a long stream whose chunks carry reasoning and content (so the proxy rewrites
//     every line), in chunks per second.
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_model_server.h"
#include "model_proxy/keep_alive_upstream.h"
#include "model_proxy/reservation.h"
#include "model_proxy/serve.h"
#include "support/http_test.h"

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

void post(const std::string& base, Sink& sink, CURL* kept = nullptr) {
  CURL* curl = kept ? kept : curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, (base + "/v1/chat/completions").c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  if (!kept) curl_easy_cleanup(curl);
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

// A long answer as a model streams it: a short reasoning phase, then content tokens.
std::string long_answer(size_t bytes) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) {
    json delta = i < 64 ? json{{"reasoning_content", "thinking " + std::to_string(i)}}
                        : json{{"content", "token" + std::to_string(i) + " "}};
    json c = {{"id", "chatcmpl-x8Kq2bJt0aV7mZc1"},
              {"object", "chat.completion.chunk"},
              {"model", "qwen3.8-27b"},
              {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}}}}};
    out += "data: " + c.dump() + "\n\n";
  }
  return out + "data: [DONE]\n\n";
}

// Megabytes per second of one streamed answer read by the kept client `curl`.
double megabytes_per_second(CURL* curl, const std::string& base) {
  size_t bytes = 0;
  Sink sink{[&](std::string_view piece) { bytes += piece.size(); }};
  auto start = Clock::now();
  post(base, sink, curl);
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
}

// Microseconds from sending a request on a new connection to the first byte of its answer.
double first_byte_us(const std::string& base) {
  Clock::time_point start, first{};
  Sink sink{[&](std::string_view) {
    if (first == Clock::time_point{}) first = Clock::now();
  }};
  start = Clock::now();
  post(base, sink);
  return std::chrono::duration<double, std::micro>(first - start).count();
}

// The floor of any proxy that reads the bytes: a plain TCP relay on loopback that passes every
// byte between a client and the upstream through one 256 KiB buffer (a read and a write per run),
// with no HTTP, no rewriting and a thread per connection. It keeps the upstream connection as long
// as the client keeps its own.
class ByteRelay {
 public:
  explicit ByteRelay(int upstream_port) : upstream_port_(upstream_port) {
    listener_ = halvex::testing::listen_on_loopback(16, &port_);
    if (listener_ < 0) std::abort();
    acceptor_ = std::thread([this] {
      for (;;) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::thread([this, client] { relay(client); }).detach();
      }
    });
  }
  ~ByteRelay() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
  }
  ByteRelay(const ByteRelay&) = delete;
  ByteRelay& operator=(const ByteRelay&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void relay(int client) const {
    int upstream = halvex::testing::connect_to_loopback(upstream_port_);
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (upstream >= 0) {
      ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::vector<char> buffer(256 * 1024);
      pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      bool open = true;
      while (open && ::poll(ends, 2, -1) > 0) {
        for (int i = 0; i < 2 && open; ++i) {
          if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          ssize_t n = ::recv(ends[i].fd, buffer.data(), buffer.size(), 0);
          open = n > 0 && send_all(ends[1 - i].fd, buffer.data(), static_cast<size_t>(n));
        }
      }
    }
    if (upstream >= 0) ::close(upstream);
    ::close(client);
  }
  static bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int upstream_port_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  size_t chunks = argc > 1 ? std::stoul(argv[1]) : 2000;
  // "streams": the long-stream figures alone; "pieces": the one written in 64 KiB pieces alone (for
  // profiling them).
  std::string_view only = argc > 2 ? argv[2] : "";
  bool streams_only = only == "streams" || only == "pieces";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto reservation = model_proxy::reserve_proxy_port();
  if (!reservation || !model_proxy::start_model_proxy(reservation->listener, [](const std::string&, auto) {})) return 1;
  const std::string proxy = reservation->url;

  const std::string answer = long_answer(13'600'000);
  // Direct, through the proxy and through the plain relay, in turn within every round.
  auto compare_rates = [&](const char* what, const testing::KeepAliveUpstream& upstream) {
    ByteRelay relay(upstream.port());
    CURL* direct_client = curl_easy_init();
    CURL* proxied_client = curl_easy_init();
    CURL* relayed_client = curl_easy_init();
    std::vector<double> direct, proxied, relayed;
    for (int round = 0; round < 9; ++round) {
      double d = megabytes_per_second(direct_client, upstream.url());
      double p = megabytes_per_second(proxied_client, proxy);
      double r = megabytes_per_second(relayed_client, relay.url());
      if (round == 0) continue;  // warm-up
      direct.push_back(d);
      proxied.push_back(p);
      relayed.push_back(r);
    }
    curl_easy_cleanup(direct_client);
    curl_easy_cleanup(proxied_client);
    curl_easy_cleanup(relayed_client);
    double d = percentile(direct, 0.5), p = percentile(proxied, 0.5), r = percentile(relayed, 0.5);
    std::printf(
        "stream of %.1f MB %s: direct %.0f MB/s, proxied %.0f MB/s (%.2f), plain byte relay %.0f MB/s (%.2f); "
        "proxied / relay %.2f (medians of %zu rounds)\n",
        static_cast<double>(answer.size()) / 1e6, what, d, p, p / d, r, r / d, p / r, direct.size());
  };
  // A model server writes every event as it makes it; the whole answer in large writes shows
  // what the proxy's own work costs at most.
  for (size_t piece : {size_t{0}, size_t{64 * 1024}}) {
    if (only == "pieces" && piece == 0) continue;
    testing::KeepAliveUpstream upstream(answer, true, piece);
    model_proxy::set_model_proxy_upstream(upstream.url());
    compare_rates(piece ? "written in 64 KiB pieces" : "written event by event", upstream);
  }
  if (streams_only) return 0;
  {
    testing::KeepAliveUpstream upstream(long_answer(2000), true);
    model_proxy::set_model_proxy_upstream(upstream.url());
    std::vector<double> direct, proxied;
    for (int round = 0; round < 210; ++round) {
      double d = first_byte_us(upstream.url());
      double p = first_byte_us(proxy);
      if (round < 10) continue;  // warm-up
      direct.push_back(d);
      proxied.push_back(p);
    }
    std::printf(
        "first byte on a new connection: direct median %.0f us (p90 %.0f), proxied median %.0f us (p90 %.0f), "
        "added %.0f us\n",
        percentile(direct, 0.5), percentile(direct, 0.9), percentile(proxied, 0.5), percentile(proxied, 0.9),
        percentile(proxied, 0.5) - percentile(direct, 0.5));
  }

  testing::FakeModelServer fake;
  model_proxy::set_model_proxy_upstream(fake.url());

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
