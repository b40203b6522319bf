#include "terminal/output_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex::terminal {
namespace {

// Each case feeds reads in order and expects one result per read (none = no event), then what
// end of output gives.
struct DecoderCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::optional<std::string>> events;
  std::optional<std::string> at_end;
};

TEST(OutputDecoder, HoldsBackOnlyAnIncompleteLastCharacter) {
  const std::string fffd = "\xef\xbf\xbd";
  const std::vector<DecoderCase> cases = {
      {"plain text", {"hello"}, {"hello"}, std::nullopt},
      {"a three-byte character split across reads",
       {"ab\xe4\xb8",
        "\xad"
        "cd"},
       {"ab",
        "\xe4\xb8\xad"
        "cd"},
       std::nullopt},
      {"a four-byte character in single bytes",
       {"\xf0", "\x9f", "\x98", "\x80!"},
       {std::nullopt, std::nullopt, std::nullopt, "\xf0\x9f\x98\x80!"},
       std::nullopt},
      {"a lone continuation byte is replaced at once",
       {"\x80"
        "x"},
       {fffd + "x"},
       std::nullopt},
      {"a lead byte F8-FF is replaced at once", {"\xff"}, {fffd}, std::nullopt},
      {"an unfinished character at the end becomes U+FFFD", {"x\xe4\xb8"}, {"x"}, fffd},
      {"an invalid sequence inside a read", {"a\xe4(b"}, {"a" + fffd + "(b"}, std::nullopt},
  };
  for (const auto& c : cases) {
    OutputDecoder decoder;
    ASSERT_EQ(c.reads.size(), c.events.size()) << c.name;
    for (size_t i = 0; i < c.reads.size(); ++i) EXPECT_EQ(decoder.push(c.reads[i]), c.events[i]) << c.name << " #" << i;
    EXPECT_EQ(decoder.finish(), c.at_end) << c.name;
  }
}

// The pump gathers back-to-back reads into one event: each read's text goes after the last one's,
// and a character split between them arrives whole in the same event.
TEST(OutputDecoder, AppendsEachReadAfterTheTextSoFar) {
  OutputDecoder decoder;
  std::string text;
  decoder.append("ab\xe4", text);
  decoder.append("\xb8\xad\xf0\x9f", text);
  decoder.append("\x98\x80\xff", text);
  EXPECT_EQ(text, "ab\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbf\xbd");
  decoder.append("x\xe4", text);
  EXPECT_EQ(text.back(), 'x');
  EXPECT_EQ(decoder.finish(), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace halvex::terminal
