// Generation options: the strict reader and their check against the serving model.
#include <gtest/gtest.h>

#include "local_inference/model_options.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;

struct ApplyCase {
  const char* model;
  const char* options;   // JSON of the record
  const char* expected;  // the body's members after applying, or the refusal
};

class ApplyOptions : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyOptions, WritesValidMembersAndRefusesTheRest) {
  const ApplyCase& c = GetParam();
  auto options = read_model_options(json::parse(c.options));
  ASSERT_TRUE(options) << options.error();
  json body = {{"max_tokens", 2048}};
  auto applied = apply_model_options(body, c.model, *options);
  if (applied)
    EXPECT_EQ(body, json::parse(c.expected)) << c.options;
  else
    EXPECT_EQ(applied.error(), c.expected) << c.options;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyOptions,
    ::testing::Values(
        ApplyCase{"any", "{}", R"({"max_tokens":2048})"},
        ApplyCase{"any", R"({"temperature":2})", R"({"max_tokens":2048,"temperature":2.0})"},
        ApplyCase{"any", R"({"temperature":0})", R"({"max_tokens":2048,"temperature":0.0})"},
        ApplyCase{"any", R"({"temperature":2.01})", "Temperature must be between 0 and 2."},
        ApplyCase{"any", R"({"temperature":-0.1})", "Temperature must be between 0 and 2."},
        ApplyCase{"any", R"({"maxTokens":128})", R"({"max_tokens":128})"},
        ApplyCase{"any", R"({"maxTokens":16384})", R"({"max_tokens":16384})"},
        ApplyCase{"any", R"({"maxTokens":127})", "Maximum output must be between 128 and 16,384 tokens."},
        ApplyCase{"any", R"({"maxTokens":16385})", "Maximum output must be between 128 and 16,384 tokens."},
        ApplyCase{"gpt-oss-20b", R"({"reasoningEffort":"low"})", R"({"max_tokens":2048,"reasoning_effort":"low"})"},
        ApplyCase{"GPT-OSS-20B", R"({"reasoningEffort":"low"})",
                  "This model does not support that reasoning effort setting."},
        ApplyCase{"qwen3.8-27b", R"({"reasoningEffort":"low"})",
                  "This model does not support that reasoning effort setting."},
        ApplyCase{"gpt-oss-20b", R"({"reasoningEffort":"minimal"})",
                  "This model does not support that reasoning effort setting."},
        ApplyCase{"glm-4.7-flash", R"({"thinking":false})",
                  R"({"max_tokens":2048,"chat_template_kwargs":{"enable_thinking":false}})"},
        ApplyCase{"qwen3.8-27b", R"({"thinking":true})",
                  R"({"max_tokens":2048,"chat_template_kwargs":{"enable_thinking":true}})"},
        ApplyCase{"gpt-oss-20b", R"({"thinking":false})", "This model does not support the thinking switch."},
        // Checked in order: the first refusal wins.
        ApplyCase{"gpt-oss-20b", R"({"temperature":3,"maxTokens":5})", "Temperature must be between 0 and 2."},
        ApplyCase{"qwen3.8-27b", R"({"temperature":0.5,"maxTokens":4096,"thinking":false,"reasoningEffort":null})",
                  R"({"max_tokens":4096,"temperature":0.5,"chat_template_kwargs":{"enable_thinking":false}})"}));

struct ReadCase {
  const char* input;
  const char* error;  // nullptr when the record reads
};

class ReadOptions : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadOptions, AcceptsOnlyTheFourKeysWithTheirTypes) {
  const ReadCase& c = GetParam();
  auto read = read_model_options(json::parse(c.input));
  if (!c.error)
    EXPECT_TRUE(read) << read.error();
  else
    EXPECT_EQ(read ? std::string("accepted") : read.error(), c.error) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOptions,
    ::testing::Values(
        ReadCase{R"({"temperature":0.7,"maxTokens":4096,"reasoningEffort":"high","thinking":true})", nullptr},
        ReadCase{R"({"temperature":null})", nullptr}, ReadCase{R"([0.2, 4096, null, false])", nullptr},
        ReadCase{R"({"temp":1})",
                 "unknown field `temp`, expected one of `temperature`, `maxTokens`, `reasoningEffort`, `thinking`"},
        ReadCase{R"({"maxTokens":2048.0})", "invalid type: floating point `2048.0`, expected u64"},
        ReadCase{R"({"maxTokens":-1})", "invalid value: integer `-1`, expected u64"},
        ReadCase{R"({"temperature":"hot"})", "invalid type: string \"hot\", expected f64"},
        ReadCase{R"({"thinking":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        ReadCase{R"({"reasoningEffort":3})", "invalid type: integer `3`, expected a string"},
        ReadCase{R"([0.2, 4096])", "invalid length 2, expected struct ModelOptions with 4 elements"},
        ReadCase{R"("fast")", "invalid type: string \"fast\", expected struct ModelOptions"}));

TEST(ReadOptions, ReadsTheArrayFormInTableOrder) {
  auto read = read_model_options(json::parse(R"([1.5, 300, "medium", true])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->temperature, 1.5);
  EXPECT_EQ(read->max_tokens, 300u);
  EXPECT_EQ(read->reasoning_effort, "medium");
  EXPECT_EQ(read->thinking, true);
}

}  // namespace
}  // namespace halvex::local_inference
