#include "framework/core/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/core/random.h"

using namespace halvex;

TEST(Text, LossyDecodingReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut-off sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte replaced
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Text, CompletePrefixHoldsBackOnlyAnUnfinishedTail) {
  struct Case {
    std::string in;
    size_t keep;
  } cases[] = {
      {"abc", 3},   {"ab\xC3", 2}, {"ab\xE2\x82", 2}, {"ab\xE2\x82\xAC", 5}, {"\xF0\x9F\x98", 0},
      {"x\xFF", 2},  // invalid, not incomplete: nothing to wait for
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_complete_prefix(c.in), c.keep) << c.in.size();
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  \t hi there \n"), "hi there");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");  // NBSP, ideographic space, LS
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");          // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(Random, UrlSafeBase64OfTokens) {
  auto bytes = os_random_bytes(32);
  ASSERT_TRUE(bytes);
  std::string token = base64url_encode(bytes->data(), bytes->size());
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  const uint8_t data[] = {0xfb, 0xff, 0x00};
  EXPECT_EQ(base64_encode(data, 3), "+/8A");
  EXPECT_EQ(base64url_encode(data, 2), "-_8");
}

TEST(Text, RemoveWhiteSpaceDropsEveryUnicodeWhiteSpaceCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"esc to interrupt", "esctointerrupt"},
      {" a\tb\nc\rd\x0b"
       "e\x0c",
       "abcde"},
      {"a\xc2\xa0"
       "b\xe2\x80\x83"
       "c\xe3\x80\x80"
       "d",
       "abcd"},  // NBSP, EM SPACE, IDEOGRAPHIC SPACE
      {"\xe4\xb8\xad \xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
      {"a\xff b",
       "a\xff"
       "b"},  // invalid bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(remove_white_space(c.in), c.out) << c.in;
}

TEST(Text, SplitsWordsAtUnicodeWhiteSpace) {
  using Words = std::vector<std::string_view>;
  struct Case {
    std::string in;
    Words out;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"  npm   test  ", {"npm", "test"}},
      {"a\xc2\xa0"
       "b\xe3\x80\x80"
       "c\xc2\x85"
       "d",
       {"a", "b", "c", "d"}},  // NBSP, IDEOGRAPHIC SPACE, NEL
      {"\xe4\xb8\xad \xe6\x96\x87", {"\xe4\xb8\xad", "\xe6\x96\x87"}},
      {"a\xff b", {"a\xff", "b"}},  // invalid bytes belong to their word
  };
  for (const auto& c : cases) EXPECT_EQ(split_white_space(c.in), c.out) << c.in;
}

TEST(Text, JsonStringsMatchTheLibrarysOwnWriter) {
  // The fast writer must produce what the JSON library writes with replacement of bad UTF-8.
  const std::string cases[] = {
      "",
      "plain ascii text",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x1f\x7f\b\f\n\r\t end"),
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "bad \xFF tail \xE2\x82",
      "\xED\xA0\x80 surrogate",
      std::string(1, '\0') + "nul",
  };
  for (const auto& text : cases) {
    std::string fast;
    append_json_string(fast, text);
    EXPECT_EQ(fast, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << text;
  }
}
