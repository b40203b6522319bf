#pragma once
// Session logs of the `claude` CLI for the usage statistics: single lines written by hand for the
// rules, and a deterministic generator of whole log trees that knows the exact totals it wrote
// (each assistant message counted once, however often the CLI logged it). Tests use small trees;
// the benchmark builds a large one.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace halvex::testing {

using TokenCounts = std::array<int64_t, 4>;  // input, output, cache creation, cache read

// One assistant line the way the CLI writes it (members in its usual order).
struct AssistantLine {
  std::string model = "claude-sonnet-4-5";
  std::string id = "msg_1";
  std::string request_id = "req_1";
  TokenCounts counts{1, 1, 0, 0};
  std::string timestamp = "2025-03-15T10:00:00.000Z";
  std::string text = "Done.";

  std::string json() const {
    std::string s = "{\"parentUuid\":\"p\",\"isSidechain\":false,\"type\":\"assistant\",\"message\":{\"id\":\"" + id +
                    "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"" + model +
                    "\",\"content\":[{\"type\":\"text\",\"text\":\"" + text +
                    "\"}],\"stop_reason\":null,\"usage\":{\"input_tokens\":" + std::to_string(counts[0]) +
                    ",\"cache_creation_input_tokens\":" + std::to_string(counts[2]) +
                    ",\"cache_read_input_tokens\":" + std::to_string(counts[3]) +
                    ",\"output_tokens\":" + std::to_string(counts[1]) + ",\"service_tier\":\"standard\"}}";
    if (!request_id.empty()) s += ",\"requestId\":\"" + request_id + "\"";
    return s + ",\"timestamp\":\"" + timestamp + "\"}";
  }
};

inline void append_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

struct GeneratedTree {
  std::map<std::string, TokenCounts> totals;  // "{day}|{model}" -> exact totals
  std::vector<std::filesystem::path> files;
  uint64_t bytes = 0;
  uint64_t lines = 0;
  uint64_t messages = 0;  // unique assistant messages
};

struct TreeShape {
  int projects = 4;
  int files = 12;
  uint64_t bytes = 2'000'000;   // roughly, over all files
  int64_t now = 1'742'040'000;  // newest timestamp
  int days = 85;                // timestamps spread over this many days before `now`
  uint64_t seed = 1;
  size_t longest_text = 120'000;  // prompt and tool output sizes are log-normal up to this
};

// Builds a tree of session logs under `projects` (the .claude/projects folder). Most bytes are
// user prompts and tool output; assistant messages are logged one to three times with the same
// id, request id and usage, and now and then a message reappears in a later file (a resumed
// session). Some prompts mention the word "usage" or hold \u escapes, so the fast skip of plain
// text is exercised both ways.
class LogTreeGenerator {
 public:
  explicit LogTreeGenerator(TreeShape shape) : shape_(shape), rng_(shape.seed * 0x9E3779B97F4A7C15ull + 1) {
    static const char* kWords[] = {"the",    "file",   "test",  "build",  "error",  "function", "return", "value",
                                   "change", "module", "usage", "branch", "commit", "line",     "path",   "tokens"};
    while (pool_.size() < (1u << 20)) {
      pool_ += kWords[next() % std::size(kWords)];
      pool_ += (next() % 11 == 0) ? "\\n" : " ";
    }
  }

  GeneratedTree generate(const std::filesystem::path& projects) {
    GeneratedTree tree;
    uint64_t per_file = std::max<uint64_t>(shape_.bytes / std::max(shape_.files, 1), 1);
    for (int f = 0; f < shape_.files; ++f) {
      auto path = projects / ("-home-dev-project-" + std::to_string(f % shape_.projects)) /
                  ("session-" + std::to_string(f) + ".jsonl");
      std::string content;
      while (content.size() < per_file) content += entry(tree);
      append_file(path, content);
      tree.files.push_back(path);
      tree.bytes += content.size();
    }
    return tree;
  }

  // Appends about `bytes` of new entries spread over the first files of `tree`; `tree` gains
  // their totals.
  void append(GeneratedTree& tree, uint64_t bytes, int files = 8) {
    logged_.clear();  // a message repeated in a later call would rightly be counted again
    uint64_t per_file = std::max<uint64_t>(bytes / files, 1);
    for (int f = 0; f < files && f < int(tree.files.size()); ++f) {
      std::string content;
      while (content.size() < per_file) content += entry(tree);
      append_file(tree.files[f], content);
      tree.bytes += content.size();
    }
  }

 private:
  uint64_t next() {  // splitmix64
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return double(next() >> 11) / double(1ull << 53); }

  size_t text_size() {
    double normal = std::sqrt(-2 * std::log(uniform() + 1e-12)) * std::cos(6.283185307179586 * uniform());
    return std::min<size_t>(shape_.longest_text, size_t(std::exp(6.5 + 1.8 * normal)) + 1);
  }
  std::string text(size_t size) {
    size_t at = next() % (pool_.size() - std::min(size, pool_.size() - 1));
    std::string s = pool_.substr(at, size);
    while (!s.empty() && s.back() == '\\') s.pop_back();  // never end inside an escape
    if (next() % 40 == 0) s += " caf\\u00e9";
    return s;
  }
  std::string timestamp() {
    int64_t t = shape_.now - int64_t(next() % uint64_t(shape_.days * 86'400));
    int64_t days = t / 86'400;
    // days-to-civil, so the generator does not share the code under test
    int64_t z = days + 719'468, era = z / 146'097, doe = z - era * 146'097;
    int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365, y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    int64_t secs = t % 86'400;
    char out[96];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lluZ", (long long)y, (long long)m,
                  (long long)d, (long long)(secs / 3600), (long long)(secs / 60 % 60), (long long)(secs % 60),
                  (unsigned long long)(next() % 1000));
    return out;
  }

  std::string entry(GeneratedTree& tree) {
    uint64_t kind = next() % 10;
    std::string out;
    if (kind < 4) {
      out = "{\"parentUuid\":null,\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + text(text_size()) +
            "\"},\"uuid\":\"u" + std::to_string(next()) + "\",\"timestamp\":\"" + timestamp() + "\"}\n";
      tree.lines += 1;
    } else if (kind == 4) {
      out =
          "{\"type\":\"summary\",\"summary\":\"" + text(60) + "\",\"leafUuid\":\"l" + std::to_string(next()) + "\"}\n";
      tree.lines += 1;
    } else if (kind == 5 && !logged_.empty()) {
      out = logged_[next() % logged_.size()] + "\n";  // a resumed session repeats an earlier message
      tree.lines += 1;
    } else {
      static const char* kModels[] = {"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805",
                                      "claude-3-5-haiku-20241022", "claude-sonnet-4-20250514", "<synthetic>"};
      AssistantLine line;
      line.model = kModels[next() % std::size(kModels)];
      line.id = "msg_" + std::to_string(next());
      line.request_id = "req_" + std::to_string(next());
      line.counts = {int64_t(1 + next() % 5000), int64_t(next() % 3000), int64_t(next() % 20000),
                     int64_t(next() % 200000)};
      line.timestamp = timestamp();
      line.text = text(std::min<size_t>(text_size(), 4000));
      std::string json = line.json();
      int copies = 1 + int(next() % 3);
      for (int c = 0; c < copies; ++c) out += json + "\n";
      tree.lines += copies;
      if (line.model != "<synthetic>") {
        auto& sum = tree.totals[line.timestamp.substr(0, 10) + "|" + line.model];
        for (size_t i = 0; i < 4; ++i) sum[i] += line.counts[i];
        tree.messages += 1;
      }
      if (logged_.size() < 64)
        logged_.push_back(json);
      else
        logged_[next() % logged_.size()] = json;
    }
    return out;
  }

  TreeShape shape_;
  uint64_t rng_;
  std::string pool_;
  std::vector<std::string> logged_;
};

}  // namespace halvex::testing
