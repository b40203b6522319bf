/*
 * Reduces each batch to one hash and compares recent hashes to spot a repeating cycle. The caller
 * adds a batch's calls in order, takes finish(), and passes that number to record().
 */
#include "local_agent/repeat_window.h"

#include "framework/core/siphash.h"

namespace halvex::local_agent {

namespace {

// Must hold at least kLongestCycle * kCopies signatures, here 4 * 3 = 12, or the longest cycle
// could never be found.
constexpr size_t kWindowSize = 12;
constexpr size_t kLongestCycle = 4;
constexpr size_t kCopies = 3;

}  // namespace

void BatchSignature::add_call(std::string_view name, std::string_view arguments_json, std::string_view result,
                              bool is_error) {
  // 0xFF never occurs in valid UTF-8, so "ab" + "c" and "a" + "bc" give different bytes.
  const char separator = static_cast<char>(0xFF);
  bytes_.append(name).push_back(separator);
  bytes_.append(arguments_json).push_back(separator);
  bytes_.append(result).push_back(separator);
  bytes_.push_back(is_error ? 1 : 0);
}

uint64_t BatchSignature::finish() const { return siphash13(0, 0, bytes_); }

bool RepeatWindow::record(uint64_t signature) {
  window_.push_back(signature);
  if (window_.size() > kWindowSize) window_.pop_front();
  for (size_t cycle = 1; cycle <= kLongestCycle; ++cycle) {
    if (window_.size() < kCopies * cycle) continue;
    bool repeats = true;
    // Compares each entry with the one a cycle earlier. With 12 held and a cycle of 2, entries 8
    // to 11 are checked against 6 to 9, which makes 6 to 11 three equal pairs.
    for (size_t i = window_.size() - (kCopies - 1) * cycle; i < window_.size() && repeats; ++i)
      repeats = window_[i] == window_[i - cycle];
    if (repeats) {
      window_.clear();
      return true;
    }
  }
  return false;
}

}  // namespace halvex::local_agent
