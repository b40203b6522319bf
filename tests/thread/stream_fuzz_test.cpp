// A fuzzer over the reading of the coding CLI's output: arbitrary output (event objects, prose,
// broken, deep and long lines) written into a pipe in pieces, read line by line with a cap on a
// line, and each line judged by the stream-JSON reader. It must never crash or read outside a
// buffer (the sanitizer build checks the last); the lines must come out as the output held them;
// and the reader must keep exactly the lines a document parser accepts within the nesting limit,
// reading the same members from them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/json_read.h"
#include "framework/core/line_reader.h"
#include "framework/core/text.h"
#include "support/stream_fuzz.h"
#include "thread/stream_lines.h"

namespace halvex::thread {
namespace {

using halvex::testing::FuzzBudget;
using halvex::testing::StreamFuzzInput;
using json = nlohmann::json;

// A line of this size or less is handed over; a longer one is dropped whole.
constexpr size_t kLineCap = 64u << 10;

// The lines `output` holds, as a reader with `kLineCap` hands them over.
std::vector<std::string> expected_lines(const std::string& output) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t end = output.find('\n', from);
    std::string line = output.substr(from, end == std::string::npos ? std::string::npos : end - from);
    bool last = end == std::string::npos;
    if (line.size() <= kLineCap && !(last && line.empty())) out.push_back(line);
    if (last) return out;
    from = end + 1;
  }
}

std::vector<std::string> lines_through_a_pipe(const std::string& output, const std::vector<size_t>& cuts) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    size_t from = 0;
    for (size_t k = 0; k <= cuts.size(); ++k) {
      size_t to = k < cuts.size() ? cuts[k] : output.size();
      for (size_t at = from; at < to;) {
        ssize_t n = ::write(fds[1], output.data() + at, to - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      from = to;
    }
    ::close(fds[1]);
  });
  std::vector<std::string> lines;
  halvex::read_lines(fds[0], kLineCap, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  writer.join();
  ::close(fds[0]);
  return lines;
}

// What a document parser makes of a line: nothing unless it is one object within the limit.
std::optional<StreamLine> reference(std::string_view raw) {
  std::string text = utf8_lossy(raw);
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.front() != '{' || json_nesting_exceeds(trimmed)) return std::nullopt;
  json doc = json::parse(trimmed, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  StreamLine line;
  line.json_text = std::string(trimmed);
  if (auto type = doc.find("type"); type != doc.end()) line.is_result = *type == "result";
  if (auto error = doc.find("is_error"); error != doc.end()) line.is_error = *error == true;
  if (auto result = doc.find("result"); result != doc.end() && result->is_string()) line.result = *result;
  return line;
}

TEST(StreamLinesFuzz, LinesComeOutWholeAndOnlyReadableObjectsAreKept) {
  FuzzBudget budget;
  uint64_t seed = budget.first();
  do {
    StreamFuzzInput in(seed);
    std::string output;
    for (size_t n = 1 + in.pick(20); n > 0; --n) {
      size_t depth = 0;
      output += in.cli_line(depth);
      if (n > 1 || in.chance(2)) output += in.chance(6) ? "\r\n" : "\n";
    }
    const auto lines = lines_through_a_pipe(output, in.cuts(output.size()));
    ASSERT_EQ(lines, expected_lines(output)) << "fuzz seed " << seed;
    for (const auto& raw : lines) {
      auto got = parse_stream_line(raw);
      auto want = reference(raw);
      ASSERT_EQ(got.has_value(), want.has_value()) << "fuzz seed " << seed << " line " << raw.substr(0, 200);
      if (!got) continue;
      EXPECT_EQ(got->json_text, want->json_text) << "fuzz seed " << seed;
      EXPECT_EQ(got->is_result, want->is_result) << "fuzz seed " << seed << " line " << raw.substr(0, 200);
      EXPECT_EQ(got->is_error, want->is_error) << "fuzz seed " << seed << " line " << raw.substr(0, 200);
      EXPECT_EQ(got->result, want->result) << "fuzz seed " << seed << " line " << raw.substr(0, 200);
    }
    if (::testing::Test::HasFailure()) return;
    ++seed;
  } while (budget.more());
}

}  // namespace
}  // namespace halvex::thread
