// A fuzzer over the screen model: arbitrary program output with resizes in between, fed whole and
// in small pieces, must never crash, hang or read outside a buffer (the sanitizer build checks the
// last), must give the same screen both ways, and must leave valid UTF-8 text.
//
// It runs for a fixed time (HALVEX_FUZZ_SECONDS, 10 by default) over the inputs made from seed
// numbers 0, 1, 2, ...; a failure names its seed, and HALVEX_FUZZ_SEED=<n> replays that input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/text.h"
#include "terminal/screen_model.h"

namespace halvex::terminal {
namespace {

using namespace std::chrono_literals;

// Inputs that crashed, froze or over-read the model before; every run starts with them.
const std::vector<std::string>& seed_corpus() {
  static const std::vector<std::string> corpus = {
      "\x1b[:::::::::::::::::::b",
      "\x1b[" + std::string(18, ';') + "8h",
      "\x1b[" + std::string(17, ':') + "m",
      "\xe2\x80\x8b\x1b[b",
      "\x1b]P\x02\x1b\\",
      "abcde\xcc\x81\xe2\x80\x8b",
      "\xe4\xb8\xad\x1b[99999b",
      "\x1b[3;900r\x1b[900;1H\n\n\nx\x1b[999S",
      "x\xc2\x85\x1b[3b",
  };
  return corpus;
}

class Input {
 public:
  explicit Input(uint64_t seed) : rng_(seed) {}

  std::string bytes() {
    std::string out;
    const int parts = 1 + pick(60);
    for (int i = 0; i < parts; ++i) out += part();
    return out;
  }
  int size(int largest) { return 1 + pick(largest); }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

 private:
  std::string number() {
    switch (pick(4)) {
      case 0: return "";
      case 1: return std::to_string(pick(10));
      case 2: return std::to_string(pick(400));
      default: return std::string(1 + pick(25), static_cast<char>('0' + pick(10)));
    }
  }

  std::string part() {
    static const char* const kChars[] = {"a",
                                         "Z",
                                         " ",
                                         "\xc3\xa9",
                                         "\xe4\xb8\xad",
                                         "\xf0\x9f\x98\x80",
                                         "\xcc\x81",
                                         "\xe2\x80\x8b",
                                         "\xe2\x80\x8d",
                                         "\xef\xb8\x8f",
                                         "\xe1\x85\xa0",
                                         "\xc2\x85",
                                         "\xc2\x9b",
                                         "\xef\xbf\xbd",
                                         "\xed\xa0\x80",
                                         "\xf4\x90\x80\x80"};
    static const char kControls[] = "\r\n\t\b\x07\x0b\x0c\x0e\x0f\x18\x1a\x7f";
    static const char kFinals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghilmnpqrstuxyz{|}~";
    switch (pick(12)) {
      case 0: {  // a run of printable text, often long enough to scroll
        std::string s;
        const int n = pick(8) == 0 ? 100 + pick(400) : 1 + pick(12);
        for (int k = 0; k < n; ++k) s += static_cast<char>(0x20 + pick(0x5f));
        return s;
      }
      case 1: return kChars[pick(std::size(kChars))];
      case 2: return std::string(1, kControls[pick(sizeof kControls - 1)]);
      case 3: {  // a CSI sequence with any parameters
        std::string s = "\x1b[";
        if (pick(3) == 0) s += "?>=<"[pick(4)];
        const int params = pick(6) == 0 ? pick(40) : pick(4);
        for (int k = 0; k < params; ++k) s += number() + (pick(3) == 0 ? ":" : ";");
        s += number();
        if (pick(6) == 0) s += " !\"$'"[pick(5)];
        return s + kFinals[pick(sizeof kFinals - 1)];
      }
      case 4: {  // a control string, terminated or not
        std::string s = "\x1b";
        s += "]P_^X"[pick(5)];
        const int n = pick(6) == 0 ? pick(3000) : pick(20);
        for (int k = 0; k < n; ++k) s += static_cast<char>(pick(4) == 0 ? pick(0x20) : 0x20 + pick(0x5f));
        switch (pick(4)) {
          case 0: return s + "\x07";
          case 1: return s + "\x1b\\";
          case 2: return s;
          default: return s + "\x1b";
        }
      }
      case 5: return std::string(1, static_cast<char>(pick(256)));
      case 6: return "\x1b" + std::string(1, static_cast<char>(0x20 + pick(0x60)));
      case 7: return "\x1b[" + number() + "b";  // REP
      case 8: return "\x1b[?" + std::string(pick(2) ? "1049" : "47") + (pick(2) ? "h" : "l");
      case 9: return "\x1b[" + std::to_string(1 + pick(50)) + ";" + std::to_string(1 + pick(130)) + "H";
      case 10: return "\r\n";
      default: return seed_corpus()[pick(seed_corpus().size())];
    }
  }

  std::mt19937_64 rng_;
};

struct Resize {
  size_t at;
  uint16_t rows, cols;
};

// Feeds `bytes` with the resizes at their offsets, in pieces of at most `piece` bytes (0: whole),
// and returns the screen's text after each resize and at the end.
std::vector<std::string> run(uint16_t rows, uint16_t cols, const std::string& bytes, const std::vector<Resize>& resizes,
                             Input* pieces) {
  ScreenModel m(rows, cols);
  std::vector<std::string> seen;
  size_t pos = 0;
  auto feed_to = [&](size_t end) {
    while (pos < end) {
      const size_t n = pieces ? std::min<size_t>(end - pos, 1 + pieces->pick(7)) : end - pos;
      m.feed(std::string_view(bytes).substr(pos, n));
      pos += n;
    }
  };
  for (const auto& r : resizes) {
    feed_to(r.at);
    m.resize(r.rows, r.cols);
    seen.push_back(m.contents());
  }
  feed_to(bytes.size());
  seen.push_back(m.contents());
  return seen;
}

// Aborts the process when one input runs longer than this: that is a hang, not slowness.
constexpr auto kHangLimit = 20s;

TEST(ScreenModelFuzz, ArbitraryOutputFedWholeOrInPiecesGivesTheSameScreen) {
  const char* seconds_text = std::getenv("HALVEX_FUZZ_SECONDS");
  const auto budget = std::chrono::seconds(seconds_text ? std::atoi(seconds_text) : 10);
  const char* only = std::getenv("HALVEX_FUZZ_SEED");

  std::atomic<uint64_t> current{0};
  std::atomic<bool> done{false};
  // Stopped and joined however the test ends (a failed assertion returns early).
  struct Joined {
    std::atomic<bool>& done;
    std::thread thread;
    ~Joined() {
      done = true;
      thread.join();
    }
  };
  Joined watchdog{done, std::thread([&] {
                    uint64_t last = ~0ull;
                    auto since = std::chrono::steady_clock::now();
                    while (!done) {
                      std::this_thread::sleep_for(100ms);
                      const uint64_t now_seed = current.load();
                      if (now_seed != last) {
                        last = now_seed;
                        since = std::chrono::steady_clock::now();
                      } else if (std::chrono::steady_clock::now() - since > kHangLimit) {
                        std::fprintf(stderr, "screen model hung on fuzz seed %llu\n",
                                     static_cast<unsigned long long>(now_seed));
                        std::abort();
                      }
                    }
                  })};

  const auto end = std::chrono::steady_clock::now() + budget;
  uint64_t seed = only ? std::strtoull(only, nullptr, 10) : 0;
  do {
    current = seed;
    Input in(seed);
    const std::string bytes = seed < seed_corpus().size() ? seed_corpus()[seed] : in.bytes();
    const int largest = in.pick(10) == 0 ? 300 : 40;
    const auto rows = static_cast<uint16_t>(in.size(largest)), cols = static_cast<uint16_t>(in.size(largest));
    std::vector<Resize> resizes;
    for (int k = in.pick(4); k > 0; --k)
      resizes.push_back({static_cast<size_t>(in.pick(static_cast<int>(bytes.size()) + 1)),
                         static_cast<uint16_t>(in.size(largest)), static_cast<uint16_t>(in.size(largest))});
    std::sort(resizes.begin(), resizes.end(), [](const Resize& a, const Resize& b) { return a.at < b.at; });

    const auto whole = run(rows, cols, bytes, resizes, nullptr);
    const auto pieced = run(rows, cols, bytes, resizes, &in);
    ASSERT_EQ(whole, pieced) << "fuzz seed " << seed << " size " << rows << "x" << cols << " input "
                             << ::testing::PrintToString(bytes);
    for (const auto& text : whole) ASSERT_EQ(utf8_lossy(text), text) << "fuzz seed " << seed;
    ++seed;
  } while (!only && std::chrono::steady_clock::now() < end);
}

}  // namespace
}  // namespace halvex::terminal
