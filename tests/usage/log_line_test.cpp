// Which session-log lines count, and what they count.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/usage_log_tree.h"
#include "usage/log_line.h"

namespace halvex::usage {
namespace {

using testing::AssistantLine;

std::optional<LogRecord> parse(const std::string& line) {
  std::string padded = line + std::string(kLinePadding, ' ');
  LineParser parser;
  return parser.parse(std::string_view(padded).substr(0, line.size()));
}

std::string line_with_usage(const std::string& usage, const std::string& model = "claude-sonnet-4-5") {
  return R"({"message":{"id":"m","model":")" + model + R"(","usage":{)" + usage +
         R"(}},"requestId":"r","timestamp":"2025-03-15T10:00:00Z"})";
}

TEST(UsageLogLine, AssistantLineGivesBucketKeyAndCounts) {
  AssistantLine line;
  line.model = "claude-opus-4-1-20250805";
  line.id = "msg_A";
  line.request_id = "req_A";
  line.counts = {100, 200, 1000, 10000};
  auto record = parse(line.json());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bucket, "2025-03-15|claude-opus-4-1-20250805");
  EXPECT_EQ(record->key, "msg_A|req_A");
  EXPECT_EQ(record->counts, (std::array<int64_t, 4>{100, 200, 1000, 10000}));
}

TEST(UsageLogLine, CountValues) {
  struct Case {
    const char* usage;
    std::array<int64_t, 4> counts;
  } cases[] = {
      {R"("input_tokens":12.0,"output_tokens":3)", {0, 3, 0, 0}},                  // a fraction reads as 0
      {R"("input_tokens":-5,"output_tokens":10)", {0, 10, 0, 0}},                  // a negative reads as 0
      {R"("input_tokens":99999999999999999999,"output_tokens":7)", {0, 7, 0, 0}},  // beyond 64 bits
      {R"("input_tokens":9223372036854775808,"output_tokens":7)", {0, 7, 0, 0}},   // beyond the signed range
      {R"("input_tokens":9223372036854775807)", {INT64_MAX, 0, 0, 0}},
      {R"("input_tokens":"12","output_tokens":1e2,"cache_read_input_tokens":4)", {0, 0, 0, 4}},
      {R"("cache_creation_input_tokens":5,"cache_read_input_tokens":6)", {0, 0, 5, 6}},
      {R"("input_tokens":1,"input_tokens":2)", {2, 0, 0, 0}},  // the last repeat holds
  };
  for (const auto& c : cases) {
    auto record = parse(line_with_usage(c.usage));
    ASSERT_TRUE(record) << c.usage;
    EXPECT_EQ(record->counts, c.counts) << c.usage;
  }
}

TEST(UsageLogLine, LinesThatCountNothing) {
  const std::string ok_ts = R"("timestamp":"2025-03-15T10:00:00Z")";
  const std::string cases[] = {
      "not json at all",
      "",
      R"({"message":{"model":"m","usage":{"input_tokens":1}},"timestamp":"2025-03-15T10:00:00Z"} trailing)",
      line_with_usage(R"("input_tokens":0,"output_tokens":0)"),
      line_with_usage(R"("input_tokens":-7,"output_tokens":-1)"),  // only negatives: nothing to count
      line_with_usage(R"("input_tokens":1)", "<synthetic>"),
      line_with_usage(R"("input_tokens":1)", "   "),
      R"({"message":{"usage":{"input_tokens":1}},)" + ok_ts + "}",            // no model
      R"({"message":{"model":7,"usage":{"input_tokens":1}},)" + ok_ts + "}",  // model not text
      R"({"message":{"model":"m","usage":[1]},)" + ok_ts + "}",               // usage not an object
      R"({"message":"text","usage":{"input_tokens":1},)" + ok_ts + "}",       // message not an object
      R"({"message":{"model":"m","usage":{"input_tokens":1}},"timestamp":"2025/03/15T10:00:00Z"})",
      R"({"message":{"model":"m","usage":{"input_tokens":1}},"timestamp":"2025-03-1"})",
      R"({"message":{"model":"m","usage":{"input_tokens":1}},"timestamp":20250315})",
      R"({"message":{"model":"m","usage":{"input_tokens":1}}})",
      // the tenth byte falls inside "é": the day would be cut inside a character
      R"({"message":{"model":"m","usage":{"input_tokens":1}},"timestamp":"2025-03-1é"})",
      // invalid UTF-8 inside a string makes the whole line unreadable
      "{\"message\":{\"model\":\"m\xC3\",\"usage\":{\"input_tokens\":1}}," + ok_ts + "}",
      // the last of two "message" members is the one that counts
      R"({"message":{"model":"m","usage":{"input_tokens":1}},"message":null,)" + ok_ts + "}",
      R"([1,2,3])",
      // nested far deeper than any log line: refused by both parsers before either reads it
      R"({"deep":)" + std::string(5000, '[') + std::string(5000, ']') +
          R"(,"message":{"model":"m","usage":{"input_tokens":1}},)" + ok_ts + "}",
  };
  for (const auto& line : cases) EXPECT_FALSE(parse(line)) << line.substr(0, 120);
}

// A day that names no date of the calendar would make a bucket that no cut-off ever removes.
TEST(UsageLogLine, DayMustBeARealDate) {
  struct Case {
    const char* timestamp;
    bool counts;
  } cases[] = {
      {"2025-03-15T10:00:00Z", true},  {"2024-02-29T10:00:00Z", true},  // a leap day
      {"2023-02-29T10:00:00Z", false}, {"2025-02-30T10:00:00Z", false}, {"9999-99-99T00:00:00Z", false},
      {"2025-13-01T00:00:00Z", false}, {"2025-00-10T00:00:00Z", false}, {"2025-03-00T00:00:00Z", false},
      {"2025-04-31T00:00:00Z", false}, {"20a5-03-15T00:00:00Z", false}, {"2025-3-015T00:00:00Z", false},
      {"+025-03-15T00:00:00Z", false}, {"2025-03-1 T00:00:00Z", false},
  };
  for (const auto& c : cases) {
    std::string line =
        R"({"message":{"model":"m","usage":{"input_tokens":1}},"timestamp":")" + std::string(c.timestamp) + "\"}";
    EXPECT_EQ(parse(line).has_value(), c.counts) << c.timestamp;
  }
}

TEST(UsageLogLine, ModelIsTrimmedAndTheDayIsTheFirstTenBytes) {
  auto record = parse(R"({"message":{"model":"  Claude-OPUS-4 )"
                      "\u00a0"
                      R"(","usage":{"input_tokens":10}},"timestamp":"2025-03-15 and more"})");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bucket, "2025-03-15|Claude-OPUS-4");
  EXPECT_EQ(record->key, "");  // no message id: counted every time it is seen
}

TEST(UsageLogLine, MessageKeys) {
  struct Case {
    const char* members;
    const char* key;
  } cases[] = {
      {R"("id":"msg_A"},"requestId":"req_A")", "msg_A|req_A"},
      {R"("id":"msg_A"},"requestId":7)", "msg_A|"},
      {R"("id":"msg_A"})", "msg_A|"},
      {R"("id":""},"requestId":"req_A")", ""},
      {R"("id":5},"requestId":"req_A")", ""},
  };
  for (const auto& c : cases) {
    std::string line =
        std::string(R"({"timestamp":"2025-03-15T00:00:00Z","message":{"model":"m","usage":{"output_tokens":2},)") +
        c.members + "}";
    auto record = parse(line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->key, c.key) << line;
  }
}

TEST(UsageLogLine, MemberNamesWrittenWithEscapesAreStillFound) {
  // Lines are passed over unparsed when they cannot name "usage"; escaped spellings still can.
  for (const char* name : {"\\u0075sage", "us\\u0061ge", "usag\\u0065", "\\u0075\\u0073\\u0061\\u0067\\u0065"}) {
    auto record = parse(std::string(R"({"message":{"model":"m",")") + name +
                        R"(":{"input_tokens":3}},"timestamp":"2025-03-15T00:00:00Z"})");
    ASSERT_TRUE(record) << name;
    EXPECT_EQ(record->counts[0], 3) << name;
  }
}

TEST(UsageLogLine, UsageIsFoundAtEveryPositionInTheLine) {
  // The quick scan for lines worth parsing works in blocks; shifting the line by 0 to 40 bytes
  // puts the member name at every offset within a block and at the line's very end.
  const std::string forms[] = {
      R"({"timestamp":"2025-03-15T00:00:00Z","message":{"model":"m","usage":{"input_tokens":3}}})",
      R"({"timestamp":"2025-03-15T00:00:00Z","message":{"model":"m","u\u0073age":{"input_tokens":3}}})",
      R"({"timestamp":"2025-03-15T00:00:00Z","message":{"model":"m","usag\u0065":{"input_tokens":3}}})",
      R"({"message":{"input":1},"timestamp":"2025-03-15T00:00:00Z","message":{"model":"m","usage":{"input_tokens":3}}})",
  };
  for (const auto& form : forms)
    for (size_t shift = 0; shift <= 40; ++shift) {
      auto record = parse(std::string(shift, ' ') + form);
      ASSERT_TRUE(record) << shift << " " << form;
      EXPECT_EQ(record->counts[0], 3);
    }
}

}  // namespace
}  // namespace halvex::usage
