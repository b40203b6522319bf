#include "framework/core/siphash.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

// Reference values: Python 3.11 hashes bytes with SipHash-1-3, and with PYTHONHASHSEED=0 its key
// is all zeros (`hash(b"abc") & (2**64 - 1)`).
TEST(SipHash13, MatchesTheReferenceImplementationWithAZeroKey) {
  struct Case {
    const char* text;
    uint64_t expected;
  };
  const Case cases[] = {
      {"a", 4644417185603328019ULL},
      {"abc", 13851880170939887858ULL},
      {"abcdefg", 7904145750247929094ULL},
      {"abcdefgh", 4574395652268504554ULL},
      {"abcdefghi", 17913969820989044453ULL},
      {"0123456789abcdef", 2108444454683020324ULL},
      {"\xc3\xbcn\xc3\xaf"
       "c\xc3\xb8"
       "d\xc3\xa9 text",
       14941561848032536162ULL},
      {"hello world, this is longer than eight", 3153939397865159600ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(siphash13(0, 0, c.text), c.expected) << c.text;
}

TEST(SipHash13, TheKeyChangesTheHash) { EXPECT_NE(siphash13(0, 0, "abc"), siphash13(1, 0, "abc")); }

}  // namespace
}  // namespace halvex
