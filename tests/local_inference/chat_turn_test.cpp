// One tool-calling turn: the request it sends and how the streamed chunks fold into its result.
#include <gtest/gtest.h>

#include "fake_model_server.h"
#include "framework/core/json_read.h"
#include "local_inference/chat_turn.h"
#include "local_inference/server_address.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;
using halvex::testing::FakeModelServer;

// With no finish given, the key is present and null, as in chunks from the middle of a stream.
json delta(json d, json finish = nullptr) {
  return {{"choices", {{{"index", 0}, {"delta", d}, {"finish_reason", finish}}}}};
}
// A null argument leaves its key out of the fragment. That is how a test builds a continuation,
// which has an index and more arguments but no id or name.
json call(json index, json id, json name, json arguments) {
  json fragment = {{"function", json::object()}};
  if (!index.is_null()) fragment["index"] = index;
  if (!id.is_null()) fragment["id"] = id;
  if (!name.is_null()) fragment["function"]["name"] = name;
  if (!arguments.is_null()) fragment["function"]["arguments"] = arguments;
  return delta({{"tool_calls", {fragment}}});
}
// The choices are empty, so reading usage must not depend on a first choice. The counts are JSON
// values so that a test can pass a negative or fractional one.
json usage(json prompt, json completion) {
  return {{"choices", json::array()}, {"usage", {{"prompt_tokens", prompt}, {"completion_tokens", completion}}}};
}

// Frames the chunks the way the live reader stores them, without [DONE]. The fold therefore treats
// the end of the buffer as the end of the reply.
Result<ChatTurn> fold(const std::vector<json>& chunks) {
  std::string buffer;
  for (const auto& c : chunks) buffer += "data: " + c.dump() + "\n\n";
  std::atomic<bool> cancel{false};
  return fold_chat_chunks(buffer, cancel);
}

// Writes the arguments back out as JSON, so the expected strings show what they were parsed into
// and not the raw fragments.
std::string calls_of(const ChatTurn& turn) {
  std::string out;
  for (const auto& c : turn.tool_calls) out += c.id + " " + c.name + " " + c.arguments.dump() + "; ";
  return out;
}

TEST(FoldChatChunks, ReassemblesToolCallsFromTheirFragments) {
  struct Case {
    const char* what;
    std::vector<json> chunks;
    std::string calls;
  };
  // Fragments with the same index form one call. Index 1 is seen first and stays first, and its
  // missing id becomes call_1. Arguments that never came turn into an empty object, while broken
  // ones are kept as text under __malformed and don't fail the turn. In the last case both odd
  // indexes become 0, so the two halves join into one object. The nameless call needs content
  // beside it, or the reply would count as empty.
  const Case cases[] = {
      {"one call split inside a key",
       {call(0, "a", "Read", R"({"file_)"), call(0, nullptr, nullptr, R"(path":"src/x.txt"})"),
        delta({}, "tool_calls")},
       R"(a Read {"file_path":"src/x.txt"}; )"},
      {"first-seen order, ids filled from the index",
       {call(1, nullptr, "List", "{}"), call(0, "z", "Read", "{}")},
       "call_1 List {}; z Read {}; "},
      {"arguments that never arrive, and arguments cut inside an object",
       {call(0, "a", "GitStatus", nullptr), call(1, "b", "Read", R"({"file_path":"x)")},
       R"(a GitStatus {}; b Read {"__malformed":"{\"file_path\":\"x"}; )"},
      {"a call that never got a name is dropped, beside content",
       {delta({{"content", "Done."}}), call(0, "a", nullptr, "{}")},
       ""},
      {"an index that is not a non-negative integer counts as 0",
       {call(-1, "a", "Read", R"({"a")"), call("x", nullptr, nullptr, ":1}")},
       R"(a Read {"a":1}; )"},
  };
  for (const auto& c : cases) {
    auto turn = fold(c.chunks);
    ASSERT_TRUE(turn) << c.what << ": " << turn.error();
    EXPECT_EQ(calls_of(*turn), c.calls) << c.what;
  }
}

TEST(FoldChatChunks, GathersTextReasoningAndTheLastUsage) {
  // The last valid usage wins and nothing is added up: 1200 and 40 replace 10 and 2. The final
  // pair, -5 and 1.5, are not non-negative integers, so the earlier counts stay.
  auto turn = fold({delta({{"reasoning_content", "Let me "}}), delta({{"reasoning_content", "look"}, {"content", ""}}),
                    delta({{"content", "Hi"}}), delta({{"content", " there"}}, "stop"), usage(10, 2), usage(1200, 40),
                    usage(-5, 1.5)});
  ASSERT_TRUE(turn) << turn.error();
  EXPECT_EQ(turn->content, "Hi there");
  EXPECT_EQ(turn->reasoning, "Let me look");
  EXPECT_EQ(turn->prompt_tokens, 1200u);
  EXPECT_EQ(turn->completion_tokens, 40u);
  EXPECT_FALSE(turn->truncated);

  // A server that reports no usage gives zeros, not an error. The missing finish reason is
  // accepted too.
  auto silent = fold({delta({{"content", "ok"}})});
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->prompt_tokens, 0u);
  EXPECT_EQ(silent->completion_tokens, 0u);
}

// The call is dropped although its own arguments are complete, so a caller never acts on calls
// from a reply that was cut. Usage arrives after the finish chunk and is still read.
TEST(FoldChatChunks, ATruncatedReplyKeepsItsTextAndDropsItsCalls) {
  auto turn = fold({delta({{"content", "Partial"}}), call(0, "a", "Read", "{}"), delta({}, "length"), usage(5, 6)});
  ASSERT_TRUE(turn) << turn.error();
  EXPECT_TRUE(turn->truncated);
  EXPECT_EQ(turn->content, "Partial");
  EXPECT_TRUE(turn->tool_calls.empty());
  EXPECT_EQ(turn->completion_tokens, 6u);
}

TEST(FoldChatChunks, FailsOnUnknownEndsAndEmptyReplies) {
  const std::string empty = "The model returned an empty response without completing the task.";
  // An unknown finish reason fails the turn even when there is text. The other replies count as
  // empty because reasoning alone, white space alone and a call without a name give the caller
  // nothing to use.
  const std::pair<std::vector<json>, std::string> cases[] = {
      {{delta({{"content", "x"}}, "content_filter")}, "The model response ended before completion (content_filter)."},
      {{delta({{"reasoning_content", "thinking only"}}, "stop")}, empty},
      {{delta({{"content", " \n\t "}})}, empty},
      {{call(0, "a", nullptr, R"({"x":1})")}, empty},
  };
  for (const auto& [chunks, error] : cases) {
    auto turn = fold(chunks);
    EXPECT_EQ(turn ? std::string("folded") : turn.error(), error);
  }
}

TEST(FoldChatChunks, ArgumentsNestedTooDeeplyFailTheTurn) {
  std::string deep = std::string(size_t{1} << 20, '[') + std::string(size_t{1} << 20, ']');
  // Arguments travel as a string inside the chunk, so the brackets don't add to the nesting of the
  // chunk itself. Their depth has to be checked separately when that string is parsed.
  for (const auto& arguments : {deep, R"({"a":)" + deep + "}"}) {
    // The text beside the call doesn't save the turn. This differs from arguments that are merely
    // cut off, which are kept as malformed.
    auto turn = fold({delta({{"content", "Reading."}}), call(0, "a", "Read", arguments)});
    EXPECT_EQ(turn ? std::string("folded") : turn.error(), "The model's tool call arguments are nested too deeply.");
  }
  // Arguments as deep as the limit allows are read.
  std::string at_limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  auto turn = fold({call(0, "a", "Read", at_limit)});
  ASSERT_TRUE(turn) << turn.error();
  EXPECT_EQ(turn->tool_calls.at(0).arguments.dump(), at_limit);
}

TEST(FoldChatChunks, StopsWhenCancelled) {
  std::atomic<bool> cancel{true};
  // The buffer holds a good chunk, so without the check of the flag this would fold into a normal
  // turn.
  auto turn = fold_chat_chunks("data: " + delta({{"content", "x"}}).dump() + "\n\n", cancel);
  EXPECT_EQ(turn ? std::string("folded") : turn.error(), "cancelled");
}

TEST(ChatTurnBody, SendsToolsOnlyWhenThereAreSome) {
  ChatTurnRequest request{
      .endpoint = "gpu", .model = "gpt-oss-20b", .messages = {json{{"role", "user"}, {"content", "hi"}}}};
  // An empty array, null and an empty object all mean no tools. Comparing the whole body shows
  // that tool_choice disappears along with tools, and that the default output limit is 8192.
  for (json tools : {json::array(), json(nullptr), json::object()}) {
    request.tools = tools;
    auto body = chat_turn_body(request);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, json::parse(R"({"model":"gpt-oss-20b","messages":[{"role":"user","content":"hi"}],"stream":true,
      "max_tokens":8192,"stream_options":{"include_usage":true}})"));
  }
  request.tools = json::array({{{"type", "function"}, {"function", {{"name", "Read"}}}}});
  request.options.max_tokens = 4096;
  // Absent from the body above, so the effort is sent only when it is set.
  request.options.reasoning_effort = "high";
  auto body = chat_turn_body(request);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["tools"], request.tools);
  EXPECT_EQ((*body)["tool_choice"], "auto");
  EXPECT_EQ((*body)["max_tokens"], 4096);
  EXPECT_EQ((*body)["reasoning_effort"], "high");

  request.options.thinking = true;
  // An option the model can't take fails the whole body instead of being left out silently.
  EXPECT_EQ(chat_turn_body(request).error(), "This model does not support the thinking switch.");
}

TEST(StreamChatTurn, RunsOneTurnAgainstTheServer) {
  FakeModelServer server;
  server.push_reply(halvex::testing::sse_reply(
      {delta({{"role", "assistant"}, {"reasoning_content", "Let me look"}}), delta({{"content", "Checking."}}),
       call(0, "call_a", "Read", "{\"file_"), call(0, nullptr, nullptr, "path\":\"src/x.txt\"}"),
       delta(json::object(), "tool_calls"), usage(1200, 40)}));
  // The address already ends in /v1/ with a slash. The logged target below shows that the path is
  // neither doubled nor left with two slashes.
  ChatTurnRequest request{.endpoint = server.url() + "/v1/",
                          .model = "qwen3.8-27b",
                          .token = "t",
                          .messages = {json{{"role", "user"}, {"content", "read x"}}},
                          .tools = json::array({{{"type", "function"}, {"function", {{"name", "Read"}}}}})};
  std::atomic<bool> cancel{false};
  std::vector<std::string> seen;
  auto turn = stream_chat_turn(
      request, cancel, [&](const std::string& t) { seen.push_back("text:" + t); },
      [&](const std::string& s) { seen.push_back("status:" + s); });
  ASSERT_TRUE(turn) << turn.error();
  // Reasoning shows up only as a status, never as text, and the fragments of the tool call cause
  // no callback. They appear only in the finished turn.
  EXPECT_EQ(seen, (std::vector<std::string>{"status:Thinking", "text:Checking."}));
  EXPECT_EQ(turn->content, "Checking.");
  EXPECT_EQ(turn->reasoning, "Let me look");
  EXPECT_EQ(calls_of(*turn), R"(call_a Read {"file_path":"src/x.txt"}; )");
  EXPECT_EQ(turn->prompt_tokens, 1200u);
  json sent = server.requests().back();
  EXPECT_EQ(sent["target"], "/v1/chat/completions");
  EXPECT_EQ(sent["headers"]["authorization"], "Bearer t");
  EXPECT_EQ(sent["body"]["tool_choice"], "auto");

  // Refusals come before any request is made.
  request.endpoint = "ftp://gpu";
  // The callbacks can be empty here because a refused address is reported before anything is
  // streamed.
  EXPECT_EQ(stream_chat_turn(request, cancel, {}, {}).error(), kAddressNotServer);
}

}  // namespace
}  // namespace halvex::local_inference
