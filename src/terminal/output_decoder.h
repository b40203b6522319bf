#pragma once
// Turns PTY output, read in chunks of any size, into text events: a multi-byte character split
// between two reads is held back until it is whole, every invalid sequence becomes U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace halvex::terminal {

class OutputDecoder {
 public:
  // The text of everything up to an incomplete last character; none when there is nothing whole
  // yet (an event's text is never empty).
  std::optional<std::string> push(std::string_view bytes);
  // The same, appended to `text`: a reader that gathers several reads into one event copies each
  // piece once.
  void append(std::string_view bytes, std::string& text);
  // At end of output: whatever is still held, decoded (an unfinished character gives U+FFFD).
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

}  // namespace halvex::terminal
