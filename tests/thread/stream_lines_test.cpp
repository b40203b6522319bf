/*
 * Tests what happens to one line of the agent's output. parse_stream_line keeps a line only if it
 * is one whole JSON object, and note_result folds the kept lines one after another into a
 * ResultState, so their order matters. first_chars, which limits a text by characters instead of
 * bytes, is tested by itself.
 */
#include "thread/stream_lines.h"

#include "framework/core/json_read.h"

#include <gtest/gtest.h>

using namespace halvex::thread;
using halvex::kMaxJsonDepth;

TEST(StreamLines, OnlyJsonObjectsAreForwarded) {
  struct Case {
    std::string raw;
    // The text that must come out, byte for byte, or empty when the line is dropped. Since the
    // text is compared and not a parsed value, a line that was parsed and written out again would
    // fail on spacing, number spelling or escapes.
    std::optional<std::string> forwarded;
  } cases[] = {
      {"{\"type\":\"assistant\"}", "{\"type\":\"assistant\"}"},
      {"   {\"b\":1,\"a\":2}\r", "{\"b\":1,\"a\":2}"},  // trimmed, key order and spacing kept
      {"", std::nullopt},
      {"Welcome to claude", std::nullopt},
      {"[1]", std::nullopt},
      {"{not json", std::nullopt},
      {"{\"a\":1} trailing", std::nullopt},
      {"{\"a\":1}{\"b\":2}", std::nullopt},
      {"{\"text\":\"caf\xff!\"}", "{\"text\":\"caf\xef\xbf\xbd!\"}"},  // invalid byte replaced
      {"{\"s\":\"\\ud800\"}", std::nullopt},                           // a lone surrogate is not JSON
      {R"({"n":[0,-1,2.5,1e9,-0.5E-3,true,false,null,{},[]],"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
       R"({"n":[0,-1,2.5,1e9,-0.5E-3,true,false,null,{},[]],"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})"},
      {"{ \"a\" : 1 ,\t\"b\":[ ] }", "{ \"a\" : 1 ,\t\"b\":[ ] }"},
      {R"({"n":01})", std::nullopt},
      {R"({"n":1.})", std::nullopt},
      {R"({"n":.5})", std::nullopt},
      {R"({"n":1e})", std::nullopt},
      {R"({"n":+1})", std::nullopt},
      {R"({"b":tru})", std::nullopt},
      {R"({"b":True})", std::nullopt},
      {R"({"a":1,})", std::nullopt},
      {R"({"a" 1})", std::nullopt},
      {R"({a:1})", std::nullopt},
      {R"({"a":[1,]})", std::nullopt},
      {R"({"s":"\x"})", std::nullopt},
      {R"({"s":"\u12G4"})", std::nullopt},
      {R"({"s":"\udc00"})", std::nullopt},
      {"{\"s\":\"tab\there\"}", std::nullopt},  // a raw control character inside a string
      {R"({"s":"open)", std::nullopt},
      {std::string(kMaxJsonDepth, '[').insert(0, "{\"a\":") + std::string(kMaxJsonDepth, ']') + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto line = parse_stream_line(c.raw);
    // Only the start of the line is printed, because the nesting row is very long.
    EXPECT_EQ(line ? std::optional(line->json_text) : std::nullopt, c.forwarded) << c.raw.substr(0, 40);
  }
  // The outer object counts as a level. With kMaxJsonDepth - 1 arrays inside it the line sits
  // exactly at the limit and is kept, while the last row above has one array more and is dropped.
  std::string nested = "{\"a\":" + std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']') + "}";
  EXPECT_TRUE(parse_stream_line(nested));
}

TEST(StreamLines, ResultLinesRecordTheirErrorText) {
  // Longer than the 600 characters an error text may keep, so its row expects a cut.
  const std::string long_text(1000, 'x');
  struct Case {
    std::vector<std::string> lines;
    // Whether a result line came by at all. It can be true without an error, also when is_error is
    // the string "true" instead of a boolean.
    bool seen;
    std::optional<std::string> error;
  } cases[] = {
      {{R"({"type":"assistant","is_error":true,"result":"no"})"}, false, std::nullopt},
      {{R"({"type":"result","is_error":false,"result":"ok"})"}, true, std::nullopt},
      {{R"({"type":"result","is_error":true,"result":"bad"})"}, true, "bad"},
      {{R"({"type":"result","is_error":true})"}, true, "The agent reported an error."},
      {{R"({"type":"result","is_error":true,"result":7})"}, true, "The agent reported an error."},
      {{R"({"type":"result","is_error":"true","result":"x"})"}, true, std::nullopt},
      {{R"({"type":"result","is_error":true,"result":")" + long_text + "\"}"}, true, long_text.substr(0, 600)},
      {{R"({"type":"result","is_error":true,"result":"first"})",
        R"({"type":"result","is_error":true,"result":"second"})"},
       true,
       "second"},
      {{R"({"type":"result","is_error":true,"result":"kept"})", R"({"type":"result","result":"fine"})"}, true, "kept"},
      // Members inside nested objects do not count; the last duplicate member does.
      {{R"({"type":"x","message":{"type":"result","is_error":true}})"}, false, std::nullopt},
      {{R"({"type":"result","is_error":true,"is_error":false,"result":"x"})"}, true, std::nullopt},
      // Escapes in the members the runner reads are decoded.
      {{R"({"\u0074ype":"res\u0075lt","is_error":true,"result":"line\none \"q\" \ud83d\ude00"})"},
       true,
       "line\none \"q\" \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    // One state for all lines of a row. A later error replaces an earlier one, as "second" does,
    // but a later result without an error leaves the earlier text, as "kept" shows.
    ResultState state;
    for (const auto& raw : c.lines) {
      auto line = parse_stream_line(raw);
      // note_result takes a parsed line, so a row with a line that does not parse ends the test.
      ASSERT_TRUE(line) << raw;
      note_result(state, *line);
    }
    EXPECT_EQ(state.result_seen, c.seen) << c.lines[0];
    EXPECT_EQ(state.error, c.error) << c.lines[0];
  }
}

TEST(StreamLines, ErrorTextsAreCutByCharacters) {
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\xc3\xa9";
  // Each of these characters takes two bytes, so 600 characters are 1200 bytes. A cut by bytes
  // would give 600.
  EXPECT_EQ(first_chars(accents, 600).size(), 1200u);
  EXPECT_EQ(first_chars("short", 600), "short");
  // The emoji is one character of four bytes, so two characters make five bytes and the "b" goes.
  // The literal is split because "\x80b" would be read as a single hex escape.
  EXPECT_EQ(first_chars("a\xf0\x9f\x98\x80"
                        "b",
                        2),
            "a\xf0\x9f\x98\x80");
}
