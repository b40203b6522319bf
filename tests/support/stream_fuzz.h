#pragma once
// Inputs for the fuzzers of the readers of outside streams (model servers' server-sent events, the
// coding CLI's stream-JSON lines): JSON texts from plain to hostile (deep, long, broken, with
// duplicate keys and escapes), lines around them, and the pieces a stream arrives in.
//
// A fuzzer runs for a fixed time (HALVEX_FUZZ_SECONDS, 5 by default) over the inputs made from seed
// numbers 0, 1, 2, ...; a failure names its seed, and HALVEX_FUZZ_SEED=<n> replays that input.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::testing {

class FuzzBudget {
 public:
  FuzzBudget() {
    const char* seconds = std::getenv("HALVEX_FUZZ_SECONDS");
    end_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 5);
    if (const char* only = std::getenv("HALVEX_FUZZ_SEED")) only_ = std::strtoull(only, nullptr, 10);
  }
  uint64_t first() const { return only_.value_or(0); }
  // Whether to go on after `seed`.
  bool more() const { return !only_ && std::chrono::steady_clock::now() < end_; }

 private:
  std::chrono::steady_clock::time_point end_;
  std::optional<uint64_t> only_;
};

class StreamFuzzInput {
 public:
  explicit StreamFuzzInput(uint64_t seed) : rng_(seed) {}

  size_t pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }
  bool chance(size_t one_in) { return pick(one_in) == 0; }

  // A JSON text, well formed unless `broken`; `depth` receives its deepest nesting.
  std::string json_text(size_t& depth, bool broken = false) {
    depth = 0;
    std::string out;
    switch (pick(12)) {
      case 0: out = deep_run(depth); break;
      case 1: out = near_limit_run(depth); break;
      default: out = value(1, depth, 0); break;
    }
    if (broken && !out.empty()) {
      size_t at = pick(out.size());
      switch (pick(4)) {
        case 0: out.erase(at, 1 + pick(4)); break;
        case 1: out.insert(at, 1, "{}[]\",:\\x"[pick(10)]); break;
        case 2: out.resize(at); break;
        default: out[at] = static_cast<char>(0x80 + pick(0x80)); break;
      }
    }
    return out;
  }

  // A chunk the way model servers write them, sometimes hostile.
  std::string chunk(size_t& depth) {
    if (chance(6)) return json_text(depth, chance(2));
    std::string content = chance(8) ? "\"" + std::string(1 + pick(70000), 'c') + "\"" : text_value();
    std::string delta = "{\"content\":" + content;
    if (chance(3)) delta += ",\"reasoning_content\":" + text_value();
    if (chance(8)) delta += ",\"content\":" + text_value();
    delta += "}";
    std::string out = "{\"choices\":[{\"index\":0,\"delta\":" + delta;
    if (chance(4)) out += std::string(",\"finish_reason\":") + (chance(2) ? "\"length\"" : "\"stop\"");
    out += "}]";
    if (chance(10)) {
      size_t d = 0;
      out += ",\"error\":" + json_text(d);
      depth = std::max(depth, d + 1);
    }
    out += "}";
    depth = std::max<size_t>(depth, 4);
    return out;
  }

  // A stream of server-sent event lines.
  std::string event_stream() {
    std::string out;
    for (size_t lines = 1 + pick(12); lines > 0; --lines) {
      size_t depth = 0;
      switch (pick(10)) {
        case 0: out += ": keep-alive"; break;
        case 1: out += "event: message"; break;
        case 2: out += chance(3) ? "data: [DONE]" : "data:"; break;
        // Long lines stay under the frame cap: a longer one fails or not depending on where the
        // stream was cut, which the unit tests cover.
        case 3: out += "data: " + std::string(chance(4) ? (3u << 20) : pick(300), chance(2) ? '[' : 'x'); break;
        default: out += (chance(4) ? "data:" : "data: ") + chunk(depth); break;
      }
      out += chance(5) ? "\r\n" : "\n";
      if (chance(2)) out += "\n";
    }
    if (chance(3)) out += "data: [DONE]\n";
    return out;
  }

  // A line the coding CLI could write: mostly event objects, sometimes prose or broken text.
  std::string cli_line(size_t& depth) {
    depth = 0;
    switch (pick(8)) {
      case 0: return "Welcome to the CLI";
      case 1: return json_text(depth, true);
      case 2: return json_text(depth);
      default: break;
    }
    std::string out = chance(6) ? " {" : "{";
    const char* types[] = {"\"result\"", "\"assistant\"", "\"system\"", "1", "null"};
    for (size_t members = pick(5), k = 0; k <= members; ++k) {
      if (k > 0) out += ",";
      switch (pick(5)) {
        case 0: out += "\"type\":" + std::string(types[pick(5)]); break;
        case 1: out += std::string("\"is_error\":") + (chance(2) ? "true" : "false"); break;
        case 2: out += "\"result\":" + text_value(); break;
        default: {
          size_t d = 0;
          out += "\"message\":" + json_text(d);
          depth = std::max(depth, d);
          break;
        }
      }
    }
    out += "}";
    depth += 1;
    if (chance(6)) out += " ";
    return out;
  }

  // Where a stream of `size` bytes is cut into pieces: sorted offsets inside it.
  std::vector<size_t> cuts(size_t size) {
    std::vector<size_t> out;
    if (size == 0) return out;
    size_t at = 0;
    for (;;) {
      at += 1 + (chance(4) ? pick(8) : pick(70000));
      if (at >= size) return out;
      out.push_back(at);
    }
  }

 private:
  std::string text_value() {
    switch (pick(8)) {
      case 0: return "\"\"";
      case 1: return "\"caf\xc3\xa9 \\u00e9 \\ud83d\\ude00 \\\" \\\\ \\n\"";
      case 2: return "\"[{ not nested }]\"";
      case 3: return "null";
      case 4: return "7";
      default: return "\"" + std::string(1 + pick(40), 'a' + static_cast<char>(pick(26))) + "\"";
    }
  }

  static constexpr const char* kKeys[] = {"error", "k", "choices", "type"};

  std::string value(size_t level, size_t& depth, size_t budget) {
    if (level > 40 || budget > 300 || chance(3)) {
      switch (pick(6)) {
        case 0: return "true";
        case 1: return "-12.5e3";
        case 2: return "0";
        default: return text_value();
      }
    }
    depth = std::max(depth, level);
    bool object = chance(2);
    std::string out(1, object ? '{' : '[');
    for (size_t n = pick(4), k = 0; k < n; ++k) {
      if (k > 0) out += ",";
      if (object) out += std::string("\"") + kKeys[pick(4)] + "\":";
      out += value(level + 1, depth, budget + out.size());
    }
    out += object ? '}' : ']';
    return out;
  }

  // Arrays inside arrays, far deeper than any reader takes.
  std::string deep_run(size_t& depth) {
    depth = 200 + pick(chance(4) ? 200000 : 2000);
    return std::string(depth, '[') + std::string(depth, ']');
  }

  // Objects and arrays nested right around the readers' limit.
  std::string near_limit_run(size_t& depth) {
    depth = 120 + pick(16);
    std::string open, close;
    for (size_t k = 0; k < depth; ++k) {
      if (chance(2)) {
        open += "{\"a\":";
        close.insert(0, "}");
      } else {
        open += "[";
        close.insert(0, "]");
      }
    }
    return open + "1" + close;
  }

  std::mt19937_64 rng_;
};

}  // namespace halvex::testing
