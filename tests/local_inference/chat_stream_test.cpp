// The streaming chat transport against the loopback fake: line cutting, deadlines, cancel and
// error replies.
#include <gtest/gtest.h>

#include <thread>

#include "fake_model_server.h"
#include "local_inference/chat_stream.h"
#include "support/http_test.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;
using halvex::testing::FakeModelServer;
using namespace std::chrono_literals;

// Mixes what the parser has to cope with: comment, event and id lines to skip, data with and
// without a space after the colon, both line endings, two-byte characters and a padded end marker.
// Three chunks count; the one after [DONE] must not.
const std::string kStream =
    ": keep-alive\n"
    "event: message\n"
    "id: 7\n"
    "\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"reasoning_content\":\"Let me look\"}}]}\n\n"
    "data:{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Héllo\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\", wörld\"},\"finish_reason\":\"stop\"}]}\n\n"
    "   data:   [DONE]  \r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"after the end\"}}]}\n\n";

// Joins the text of the chunks in order. A chunk whose content is missing or not a string adds
// nothing.
std::string contents_of(const std::vector<json>& chunks) {
  std::string out;
  for (const auto& c : chunks)
    if (const json* t = first_delta_member(c, "content"); t && t->is_string()) out += t->get<std::string>();
  return out;
}

TEST(ModelStreamParser, GivesTheSameChunksWhereverTheBytesAreSplit) {
  std::vector<json> whole;
  // Returning false from the callback lets the parser go on to the next line.
  ModelStreamParser one([&](json& c) -> Result<bool> {
    whole.push_back(c);
    return false;
  });
  // The value true means that [DONE] was read. With false the stream would still be open, so
  // comparing the value checks more than success alone.
  ASSERT_EQ(one.feed(kStream), Result<bool>(true));
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(contents_of(whole), "Héllo, wörld");

  // Every cut point, including inside the two-byte characters and inside "\r\n".
  for (size_t cut = 0; cut <= kStream.size(); ++cut) {
    std::vector<json> chunks;
    ModelStreamParser parser([&](json& c) -> Result<bool> {
      chunks.push_back(c);
      return false;
    });
    auto first = parser.feed(std::string_view(kStream).substr(0, cut));
    ASSERT_TRUE(first) << cut;
    // When the cut lies behind the [DONE] line, the first piece already ends the stream and the
    // rest is not fed. Otherwise the second piece has to bring the end.
    auto second = *first ? first : parser.feed(std::string_view(kStream).substr(cut));
    ASSERT_EQ(second, Result<bool>(true)) << "cut at " << cut;
    EXPECT_EQ(chunks, whole) << "cut at " << cut;
  }
}

TEST(ModelStreamParser, RefusesBadLinesWithTheirOwnTexts) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The first case starts with a good line, so its error comes from the second one. A null error
  // still counts, because the key alone decides. The last case has no line feed: a line that grows
  // too large is refused while it is still incomplete.
  const Case cases[] = {
      {"data: {\"choices\":[]}\ndata: \xff\xfe\n", "Invalid text in the model stream."},
      {"data: {\"choices\":[\n", "Invalid JSON in the model stream."},
      {"data: {\"error\":null}\n", "Model error: null"},
      {"data: {\"error\":{\"message\":\"out of memory\",\"code\":500}}\n",
       "Model error: {\"code\":500,\"message\":\"out of memory\"}"},
      {"data: " + std::string(5u << 20, 'x'), "Model stream frame is too large."},
  };
  for (const auto& c : cases) {
    ModelStreamParser parser([](json&) -> Result<bool> { return false; });
    auto fed = parser.feed(c.bytes);
    EXPECT_EQ(fed ? std::string("accepted") : fed.error(), c.error);
  }
}

TEST(ModelStreamParser, ProcessesALongLineOnceItsLineFeedArrives) {
  // Three MiB stays below the frame limit that the 5 MiB case above exceeds. Fed in pieces of 64
  // KiB, the line takes 49 calls, and the parser has to hold the unfinished part between them.
  std::string text(3u << 20, 'a');
  std::string line = "data: " + halvex::testing::content_chunk(text).dump() + "\n";
  std::vector<json> chunks;
  ModelStreamParser parser([&](json& c) -> Result<bool> {
    chunks.push_back(c);
    return false;
  });
  for (size_t at = 0; at < line.size(); at += 65536) ASSERT_TRUE(parser.feed(std::string_view(line).substr(at, 65536)));
  EXPECT_EQ(contents_of(chunks), text);
}

// ---- the exchange against the fake ----

class StreamExchange : public ::testing::Test {
 protected:
  StreamRequest request(std::chrono::milliseconds patience = 10s, std::string token = "") {
    // The request only points at the cancel flag, so the fixture has to outlive the exchange.
    // gtest builds a new fixture for each test, which keeps flags and scripted replies apart.
    return {server.url() + "/v1/chat/completions", json{{"model", "m"}, {"stream", true}}, std::move(token), patience,
            &cancel};
  }
  // The gathered text, or the error text.
  std::string run(const json& step, std::chrono::milliseconds patience = 10s) {
    // The reply has to be queued before the request goes out. After a failure the caller sees the
    // error alone, and text gathered so far is dropped.
    server.push_reply(step);
    std::string text;
    bool hit_length = false;
    auto done = stream_completion_text(request(patience), text, hit_length);
    return done ? text : done.error();
  }
  FakeModelServer server;
  // Atomic because the cancel test sets it from a second thread while the exchange is reading it.
  std::atomic<bool> cancel{false};
};

TEST_F(StreamExchange, EndsEachWayWithItsText) {
  using halvex::testing::content_chunk;
  using halvex::testing::finish_chunk;
  std::string long_body;
  // Each letter takes two bytes, so the body has 10000. The expected error keeps the first 2400
  // bytes, which are 1200 whole letters.
  for (int i = 0; i < 5000; ++i) long_body += "é";
  struct Case {
    const char* what;
    json step;
    std::string expected;
  };
  // A finish reason of stop doesn't complete a reply: without [DONE] the closed connection is an
  // error, and the x received before it is not returned. Likewise an error chunk replaces the text
  // that came before it.
  const Case cases[] = {
      {"a whole stream", halvex::testing::text_reply("Hello there."), "Hello there."},
      {"comments, ids and blank lines, one byte per write", json{{"frames", {kStream}}, {"byteByByte", true}},
       "Héllo, wörld"},
      {"a late head within the patience", json{{"headDelayMs", 300}, {"events", {content_chunk("late")}}}, "late"},
      {"the body ends without [DONE]", json{{"events", {content_chunk("x"), finish_chunk("stop")}}, {"done", false}},
       "The model connection closed before completing its response. Try again."},
      {"a 500 with a long body", json{{"status", 500}, {"body", long_body}},
       "Model server returned 500 Internal Server Error: " + long_body.substr(0, 2400)},
      {"a 429", json{{"status", 429}, {"body", R"({"error":"slow down"})"}},
       R"(Model server returned 429 Too Many Requests: {"error":"slow down"})"},
      {"a status without a reason phrase", json{{"status", 599}, {"body", "odd"}},
       "Model server returned 599 <unknown status code>: odd"},
      {"an error chunk", json{{"events", {content_chunk("a"), {{"error", {{"message", "boom"}}}}}}},
       R"(Model error: {"message":"boom"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.step), c.expected) << c.what;
}

// Brackets nested this deep took the process down: a parsed document is walked recursively when
// it is written out or copied.
std::string deep_array(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// About a million levels make 2 MiB of brackets. That is less than the 3 MiB line accepted above,
// so the refusal comes from the depth and not from the frame size.
constexpr size_t kDeep = size_t{1} << 20;

TEST_F(StreamExchange, DeeplyNestedChunksEndTheExchangeWithAnError) {
  // The first chunk hides the depth beside usable content, the second inside an error, whose value
  // would otherwise be written out into the message.
  const std::string chunks[] = {
      "{\"choices\":[{\"delta\":{\"content\":\"a\",\"x\":" + deep_array(kDeep) + "}}]}",
      "{\"error\":" + deep_array(kDeep) + "}",
  };
  for (const auto& chunk : chunks) {
    json step = {{"frames", {"data: " + chunk + "\n\n", "data: [DONE]\n\n"}}};
    EXPECT_EQ(run(step), "Invalid JSON in the model stream.");

    // A queued reply serves one exchange, so the second reader needs its own copy.
    server.push_reply(step);
    bool thinking_sent = false;
    std::string buffer;
    std::vector<std::string> texts;
    auto live = read_model_stream(
        request(), [&](const std::string& t) { texts.push_back(t); }, {}, thinking_sent, buffer);
    EXPECT_EQ(live ? std::string("read") : live.error(), "Invalid JSON in the model stream.");
    // The deep chunk is the first to arrive, so nothing may have reached the buffer or the text
    // callback by the time it is refused.
    EXPECT_EQ(buffer, "");
    EXPECT_TRUE(texts.empty());
  }
}

// Data keeps coming, so the patience never runs out, and no [DONE] arrives either. Only the cap on
// the reply size can end these two exchanges.
TEST_F(StreamExchange, AStreamThatNeverEndsStopsAtTheReplyCap) {
  // 64 KiB of text per chunk, written again and again until the client leaves.
  json forever = {{"frames", {"data: " + halvex::testing::content_chunk(std::string(64u << 10, 'x')).dump() + "\n\n"}},
                  {"end", "repeat"}};
  EXPECT_EQ(run(forever), kReplyTooLarge);

  server.push_reply(forever);
  bool thinking_sent = false;
  std::string buffer;
  size_t texts = 0;
  auto live = read_model_stream(
      request(), [&](const std::string&) { ++texts; }, {}, thinking_sent, buffer);
  EXPECT_EQ(live ? std::string("read") : live.error(), kReplyTooLarge);
  // The cap holds on the failing path as well: the chunk that would pass it is not kept.
  EXPECT_LE(buffer.size(), kMaxReplyBytes);
  // Text reported before the cap was reached stays reported; the error follows it.
  EXPECT_GT(texts, 0u);
}

TEST_F(StreamExchange, OneShotReadingStopsWhenTheServerPassesTheOutputLimitItWasGiven) {
  json reasoning = {{"choices", {{{"delta", {{"reasoning_content", "hm"}}}}}}};
  json empty_reasoning = {{"choices", {{{"delta", {{"reasoning_content", ""}}}}}}};
  json forever = {{"frames",
                   {"data: " + reasoning.dump() + "\n\n", "data: " + empty_reasoning.dump() + "\n\n",
                    "data: " + halvex::testing::content_chunk("tok ").dump() + "\n\n"}},
                  {"end", "repeat"}};
  server.push_reply(forever);
  StreamRequest limited = request();
  // The server script ignores this limit and never sends a finish reason, so the reader has to
  // count for itself and stop.
  limited.body["max_tokens"] = 128;
  std::string text;
  bool hit_length = false;
  auto done = stream_completion_text(limited, text, hit_length);
  // Stopping at the limit is a success with the flag set, although the stream had not ended.
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(hit_length);
  // Reasoning and text fragments both count against the limit; empty ones do not.
  std::string expected;
  // Each round of three frames counts two fragments, one of reasoning and one of text. The limit
  // of 128 is thus reached after 64 rounds, which leaves 64 pieces of text.
  for (int i = 0; i < 64; ++i) expected += "tok ";
  EXPECT_EQ(text, expected);
}

TEST_F(StreamExchange, ADroppedConnectionIsAStreamFailure) {
  std::string result = run(json{{"events", {halvex::testing::content_chunk("x")}}, {"done", false}, {"end", "abort"}});
  // Only the start is compared, because the rest of the message comes from the transport.
  EXPECT_TRUE(result.starts_with("Model stream failed: ")) << result;
}

TEST_F(StreamExchange, AnUnreachableServerIsAConnectionFailure) {
  StreamRequest r = request();
  // Nothing is expected to listen on a free port, so the attempt fails before any reply. Its
  // prefix differs from that of a stream which breaks off later.
  r.url = "http://127.0.0.1:" + std::to_string(halvex::testing::free_port()) + "/v1/chat/completions";
  std::string text;
  bool hit_length = false;
  auto done = stream_completion_text(r, text, hit_length);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Model connection failed: ")) << done.error();
}

TEST_F(StreamExchange, SilenceLongerThanThePatienceEndsTheExchange) {
  // Silence before the response head and silence after a first chunk have different texts, so the
  // user can tell a model that is still loading from one that stalled.
  EXPECT_EQ(run(json{{"headDelayMs", 2000}, {"events", json::array()}}, 300ms),
            "Timed out waiting for the model to load or respond.");
  EXPECT_EQ(run(json{{"frames", {"data: {\"choices\":[]}\n\n", json{{"delayMs", 2000}}, "data: [DONE]\n\n"}}}, 300ms),
            "The model connection stopped sending data and timed out.");
  // Chunks that keep coming reset the idle deadline, however long the whole reply takes.
  json steady = {{"frames", json::array()}};
  // Eight pauses of 100 ms add up to 800 ms, well past the patience of 300 ms, while each gap
  // stays below it. The comma joins both calls into one statement, so each round adds a pause and
  // then a chunk.
  for (int i = 0; i < 8; ++i)
    steady["frames"].push_back(json{{"delayMs", 100}}),
        steady["frames"].push_back("data: {\"choices\":[{\"delta\":{\"content\":\"z\"}}]}\n\n");
  steady["frames"].push_back("data: [DONE]\n\n");
  EXPECT_EQ(run(steady, 300ms), "zzzzzzzz");
}

TEST_F(StreamExchange, CancelEndsTheExchangeWhileLoadingAndMidStream) {
  // The first step holds back the response head, as during loading. The second sends one chunk and
  // then holds, so the cancel arrives with text already gathered, and that text must not be
  // returned.
  for (json step :
       {json{{"holdHead", true}, {"events", json::array()}},
        json{{"frames", {"data: {\"choices\":[{\"delta\":{\"content\":\"part\"}}]}\n\n", json{{"hold", true}}}}}}) {
    // The previous round left the flag set, which would end this exchange at once.
    cancel = false;
    std::thread canceller([&] {
      server.wait_for_requests(server.requests().size() + 1);
      std::this_thread::sleep_for(200ms);
      cancel = true;
    });
    // A patience of a minute: only the flag can end this quickly.
    EXPECT_EQ(run(step, 60s), "cancelled");
    // The thread uses the fixture and has to finish before the next round resets the flag.
    canceller.join();
  }
}

TEST_F(StreamExchange, SendsTheBodyAndTheTokenOnlyWhenGiven) {
  // An empty token must leave the header out altogether, not send a Bearer with nothing behind it.
  for (std::string token : {"", "s3cret"}) {
    server.push_reply(halvex::testing::text_reply("ok"));
    std::string text;
    bool hit_length = false;
    ASSERT_TRUE(stream_completion_text(request(10s, token), text, hit_length));
    json logged = server.requests().back();
    EXPECT_EQ(logged["method"], "POST");
    EXPECT_EQ(logged["target"], "/v1/chat/completions");
    EXPECT_EQ(logged["headers"]["content-type"], "application/json");
    EXPECT_EQ(logged["body"], (json{{"model", "m"}, {"stream", true}}));
    if (token.empty())
      EXPECT_FALSE(logged["headers"].contains("authorization"));
    else
      EXPECT_EQ(logged["headers"]["authorization"], "Bearer s3cret");
  }
}

TEST_F(StreamExchange, NotesAReplyCutByTheOutputLimit) {
  server.push_reply(halvex::testing::text_reply("cut sh", "length"));
  std::string text;
  bool hit_length = false;
  // A reply cut by the server is still a success, so the caller has to look at the flag to learn
  // that the text is incomplete.
  ASSERT_TRUE(stream_completion_text(request(), text, hit_length));
  EXPECT_EQ(text, "cut sh");
  EXPECT_TRUE(hit_length);
}

TEST_F(StreamExchange, LiveVariantReportsTextThinkingOnceAndKeepsEveryChunk) {
  json reasoning = {{"choices", {{{"delta", {{"reasoning_content", "hmm"}}}}}}};
  json both = {{"choices", {{{"delta", {{"reasoning_content", "so"}, {"content", "A"}}}}}}};
  server.push_reply(halvex::testing::sse_reply({reasoning, both, halvex::testing::content_chunk("B")}));
  // Each entry also records the buffer size at the time of the call, which shows whether a chunk
  // is reported before or after it is stored.
  std::vector<std::string> calls;
  bool thinking_sent = false;
  std::string buffer;
  auto done = read_model_stream(
      request(), [&](const std::string& t) { calls.push_back("text " + t + " @" + std::to_string(buffer.size())); },
      [&](const std::string& s) { calls.push_back("status " + s + " @" + std::to_string(buffer.size())); },
      thinking_sent, buffer);
  ASSERT_TRUE(done) << done.error();
  std::string first = "data: " + reasoning.dump() + "\n\n";
  std::string second = "data: " + both.dump() + "\n\n";
  // Callbacks run before their chunk is appended: the status comes at size 0, A at the size of the
  // first frame and B at the size of the first two. The second chunk also carries reasoning but
  // brings no second status.
  EXPECT_EQ(calls, (std::vector<std::string>{"status Thinking @0", "text A @" + std::to_string(first.size()),
                                             "text B @" + std::to_string(first.size() + second.size())}));
  EXPECT_TRUE(thinking_sent);
  // The buffer keeps every chunk as its own data frame, reasoning included, but not the [DONE]
  // line. The fold in chat_turn_test.cpp reads this same form.
  EXPECT_EQ(buffer, first + second + "data: " + halvex::testing::content_chunk("B").dump() + "\n\n");
}

}  // namespace
}  // namespace halvex::local_inference
