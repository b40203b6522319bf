#include "framework/core/text.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

TEST(RemoveWhiteSpace, DropsEveryUnicodeWhiteSpaceCharacter) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"esc to interrupt", "esctointerrupt"},
      {" a\tb\nc\rd\x0b" "e\x0c", "abcde"},
      {"a\xc2\xa0" "b\xe2\x80\x83" "c\xe3\x80\x80" "d", "abcd"},  // NBSP, EM SPACE, IDEOGRAPHIC SPACE
      {"\xe4\xb8\xad \xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
      {"a\xff b", "a\xff" "b"},  // invalid bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(remove_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace halvex
