#include "thread/stream_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "framework/core/text.h"

namespace halvex::thread {
namespace {

using nlohmann::json;

// Validates one JSON text and notes the top-level members the runner reads, without building the
// document: lines are forwarded as their own text.
class TopLevelScan final : public nlohmann::json_sax<json> {
 public:
  StreamLine& out;
  explicit TopLevelScan(StreamLine& line) : out(line) {}

  bool null() override { return scalar(); }
  bool boolean(bool value) override {
    if (depth_ == 1 && key_ == "is_error") {
      out.is_error = value;
      return true;
    }
    return scalar();
  }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && key_ == "type") {
      out.is_result = value == "result";
      return true;
    }
    if (depth_ == 1 && key_ == "result") {
      out.result = std::move(value);
      return true;
    }
    return scalar();
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Any other value under a noted key replaces what an earlier member of that name said.
  bool scalar() {
    if (depth_ == 1) forget_member();
    return true;
  }
  bool open() {
    if (depth_ == 1) forget_member();
    return ++depth_ <= kMaxJsonDepth;
  }
  bool close() {
    --depth_;
    return true;
  }
  void forget_member() {
    if (key_ == "type") out.is_result = false;
    else if (key_ == "is_error") out.is_error = false;
    else if (key_ == "result") out.result.reset();
  }

  int depth_ = 0;
  std::string key_;
};

}  // namespace

std::optional<StreamLine> parse_stream_line(std::string_view raw) {
  std::string text = utf8_lossy(raw);
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  StreamLine line;
  TopLevelScan scan(line);
  if (!json::sax_parse(trimmed.begin(), trimmed.end(), &scan)) return std::nullopt;
  if (trimmed.size() == text.size()) line.json_text = std::move(text);
  else line.json_text.assign(trimmed);
  return line;
}

void note_result(ResultState& state, const StreamLine& line) {
  if (!line.is_result) return;
  state.result_seen = true;
  if (line.is_error) state.error = first_chars(line.result ? *line.result : "The agent reported an error.", kErrorTextChars);
}

std::string first_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

void read_lines(int fd, const std::function<bool(std::string_view line)>& on_line) {
  char buffer[8192];
  std::string pending;
  bool oversized = false;  // dropping the rest of a line past the cap
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t newline = chunk.find('\n');
      std::string_view piece = chunk.substr(0, newline);
      if (!oversized && pending.size() + piece.size() > kMaxLineBytes) {
        oversized = true;
        pending.clear();
        pending.shrink_to_fit();
      }
      if (newline == std::string_view::npos) {
        if (!oversized) pending.append(piece);
        break;
      }
      chunk.remove_prefix(newline + 1);
      if (oversized) {
        oversized = false;
        continue;
      }
      bool go_on;
      if (pending.empty()) {
        go_on = on_line(piece);
      } else {
        pending.append(piece);
        go_on = on_line(pending);
        pending.clear();
      }
      if (!go_on) return;
    }
  }
  if (!pending.empty() && !oversized) on_line(pending);
}

}  // namespace halvex::thread
