#pragma once
// Notices a run going round in circles: each tool batch leaves a 64-bit signature of its calls,
// arguments, results and error flags, and the last few signatures are checked for a cycle of one
// to four batches seen three times over (internal to this module).
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace halvex::local_agent {

// The bytes of one batch, fed call by call.
class BatchSignature {
 public:
  void add_call(std::string_view name, std::string_view arguments_json, std::string_view result, bool is_error);
  uint64_t finish() const;

 private:
  std::string bytes_;
};

class RepeatWindow {
 public:
  // Records the batch; true when the recent batches repeat, after which the window starts empty.
  bool record(uint64_t signature);

 private:
  std::deque<uint64_t> window_;
};

}  // namespace halvex::local_agent
