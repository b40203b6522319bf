#include "terminal/scroll_skip.h"

#include <gtest/gtest.h>

namespace halvex::terminal {
namespace {

std::string lines(int n, const std::string& line = "text\r\n") {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

TEST(ScrolledOffSpan, SkipsWhatLaterLinesScrollAway) {
  // 3 rows: the kept part needs a first line ending in CR LF, then 7 more line feeds.
  const std::string head = "\x0fhead";  // SI: not plain, so nothing before it is skipped
  const std::string run = head + lines(20);
  const auto span = scrolled_off_span(run, 3);
  ASSERT_LT(span.begin, span.end);
  EXPECT_EQ(span.begin, 1u);  // "head" is plain, the SI before it is not
  const std::string kept = run.substr(span.end);
  EXPECT_EQ(kept, lines(8));  // the first kept line, then 7 more line feeds
}

TEST(ScrolledOffSpan, KeepsRunsThatDoNotScrollFarEnough) {
  struct Case {
    const char* name;
    std::string run;
  };
  const Case cases[] = {
      {"too few lines", lines(8)},
      {"a charset shift near the end", lines(20) + "\x0e" + "x\r\n"},
      {"a vertical tab near the end", lines(20) + "\x0b" + "x\r\n"},
      {"nothing printed at all", lines(20, "\r\n")},
      {"line feeds without CR all the way", lines(20, "text\n")},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    const auto span = scrolled_off_span(c.run, 3);
    EXPECT_EQ(span.begin, span.end) << c.name;
  }
}

TEST(ScrolledOffSpan, TheKeptPartMayUseBareLineFeedsAfterItsFirstLine) {
  const std::string run = lines(10) + "first\r\n" + lines(10, "x\n");
  const auto span = scrolled_off_span(run, 3);
  ASSERT_LT(span.begin, span.end);
  EXPECT_EQ(run.substr(span.end), "first\r\n" + lines(10, "x\n"));
}

}  // namespace
}  // namespace halvex::terminal
