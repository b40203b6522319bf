/*
 * Checks how reasoning text is taken out of model answers, both from a whole JSON body and from a
 * stream of event lines. strip_reasoning_from_body gives a rewritten body, or nothing when the
 * original bytes should go on as they are. ReasoningStreamFilter takes pieces of any size, works
 * line by line and calls back when a thinking phase starts or ends. Feed collects those calls, so
 * a test can compare the output with the reports made so far; finish() comes after the last piece.
 */
#include "model_proxy/reasoning_filter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace halvex::model_proxy;

// Only keys inside the message of a choice count. The case with odd spacing must give nothing,
// because writing an unchanged body out again would lose its spaces.
TEST(StripReasoningFromBody, RemovesReasoningFromMessagesAndKeepsEverythingElse) {
  struct Case {
    const char* body;
    std::optional<std::string> rewritten;  // nothing: passes byte for byte
  };
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"hi","reasoning_content":"r"}}],"id":"1"})",
       R"({"choices":[{"message":{"content":"hi"}}],"id":"1"})"},
      // Key order of the answer is kept, both reasoning keys go, choices without reasoning stay.
      {R"({"id":"2","choices":[{"index":0,"message":{"role":"assistant","reasoning":"x","content":"a"}},)"
       R"({"index":1,"message":{"content":"b"}}],"usage":{"total_tokens":3}})",
       R"({"id":"2","choices":[{"index":0,"message":{"role":"assistant","content":"a"}},)"
       R"({"index":1,"message":{"content":"b"}}],"usage":{"total_tokens":3}})"},
      {R"({ "choices" : [ ] })", std::nullopt},
      {R"({"choices":[{"message":{"content":"no reasoning"}}]})", std::nullopt},
      {R"({"data":[{"id":"m"}]})", std::nullopt},
      {R"({"choices":"not an array","reasoning_content":"top level is not a message"})", std::nullopt},
      {R"({"choices":[{"delta":{"reasoning_content":"a stream chunk is not a message"}}]})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {"[1,2]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_reasoning_from_body(c.body), c.rewritten) << c.body;
}

TEST(StripReasoningFromBody, DeeplyNestedAnswersPassWithoutBeingRead) {
  // The message does hold a reasoning key and the brackets balance, so the missing result comes
  // from the 100,000 levels of nesting alone. In such a body the reasoning stays in.
  std::string deep =
      R"({"choices":[{"message":{"reasoning":"r","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}}]}";
  EXPECT_EQ(strip_reasoning_from_body(deep), std::nullopt);
}

namespace {

struct Feed {
  std::vector<bool> thinking;
  // The callback holds the address of this Feed, so a copied or moved Feed would still report into
  // the old one. thinking is declared first because the filter must not outlive the vector it
  // reports to.
  ReasoningStreamFilter filter{[this](bool active) { thinking.push_back(active); }};
};

}  // namespace

TEST(ReasoningStreamFilter, RewritesEachLineAndReportsTheReasoningPhase) {
  struct Step {
    std::string in;
    std::string out;
    std::vector<bool> thinking_after;  // every report so far
  };
  const std::vector<Step> steps = {
      // A first chunk with only a role passes unchanged and reports nothing.
      {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n",
       "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n",
       {}},
      {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"reasoning_content\":\"x\"}}]}\n\n", "\n", {true}},
      {"data: {\"choices\":[{\"delta\":{\"reasoning\":\"more\"}}]}\n\n", "\n", {true}},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"A\",\"reasoning\":\"y\"}}]}\n\n",
       "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\n\n",
       {true, false}},
      // Without the space after the colon the line is not touched.
      {"data:{\"choices\":[{\"delta\":{\"reasoning_content\":\"z\"}}]}\n",
       "data:{\"choices\":[{\"delta\":{\"reasoning_content\":\"z\"}}]}\n",
       {true, false}},
      {": keep-alive comment\r\n", ": keep-alive comment\r\n", {true, false}},
      // Reasoning again after some answer is a second thinking phase.
      {"data: {\"choices\":[{\"delta\":{\"reasoning\":\"again\"},\"finish_reason\":null}]}\n", "", {true, false, true}},
      {"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"q\"},\"finish_reason\":\"stop\"}]}\n\n",
       "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n\n",
       {true, false, true, false}},
      {"data: {\"choices\":[],\"usage\":{\"completion_tokens\":3}}\n\n",
       "data: {\"choices\":[],\"usage\":{\"completion_tokens\":3}}\n\n",
       {true, false, true, false}},
      {"data: [DONE]\n\n", "data: [DONE]\n\n", {true, false, true, false}},
  };
  // One filter runs through all steps, so each step depends on the phase left by those before it.
  // In the second step the reasoning line goes together with its line end, and only the blank line
  // comes out.
  Feed f;
  for (const auto& s : steps) {
    EXPECT_EQ(f.filter.feed(s.in), s.out) << s.in;
    EXPECT_EQ(f.thinking, s.thinking_after) << s.in;
  }
  f.filter.finish();
  EXPECT_EQ(f.thinking, (std::vector<bool>{true, false, true, false}));
}

TEST(ReasoningStreamFilter, ALineSplitAcrossPiecesIsRewrittenWhole) {
  std::string stream =
      "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"\xC3\xA9t\xC3\xA9\"}}]}\r\n\r\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"\xE2\x82\xAC\",\"reasoning_content\":\"r\"}}]}\r\n\r\n";
  Feed f;
  std::string out;
  // Every byte comes alone, so the two- and three-byte characters are cut as well. The view is
  // valid just for the call, since c is replaced on the next turn.
  for (char c : stream) out += f.filter.feed(std::string_view(&c, 1));
  // The first event leaves only its blank CRLF line. The rewritten line ends in two plain line
  // feeds in place of its CRLF, while the blank line after it keeps its own.
  EXPECT_EQ(out, "\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"\xE2\x82\xAC\"}}]}\n\n\r\n");
  EXPECT_EQ(f.thinking, (std::vector<bool>{true, false}));
}

TEST(ReasoningStreamFilter, LinesItCannotReadPassAsReceived) {
  const std::string lines[] = {
      "data: \xFF\xFE{\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n",  // not UTF-8
      "data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}\n",             // not JSON
      "data: {\"object\":\"chunk\",\"reasoning\":\"r\"}\n",                 // no choices
      "data: \n",
      "event: message\n",
  };
  Feed f;
  for (const auto& line : lines) EXPECT_EQ(f.filter.feed(line), line);
  EXPECT_TRUE(f.thinking.empty());
}

TEST(ReasoningStreamFilter, AnAnswerThatEndsWhileReasoningClosesTheReportAndDropsItsPartialLine) {
  Feed f;
  EXPECT_EQ(f.filter.feed("data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n\ndata: {\"choi"), "\n");
  f.filter.finish();
  // A second call must not report the end again.
  f.filter.finish();
  EXPECT_EQ(f.thinking, (std::vector<bool>{true, false}));
}

TEST(ReasoningStreamFilter, LinesWithoutAReasoningKeyAreStillReadWhileTheModelThinks) {
  Feed f;
  // Several lines arriving in one piece: plain ones pass, the one spelling the key with escapes
  // is read like any other, and the plain line after it ends the thinking phase.
  std::string piece =
      "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"\\u0072easoning\":\"hidden\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"\\u00e9\"}}]}\n\n";
  EXPECT_EQ(f.filter.feed(piece),
            "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n"
            "\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"\\u00e9\"}}]}\n\n");
  EXPECT_EQ(f.thinking, (std::vector<bool>{true, false}));
}

TEST(ReasoningStreamFilter, ALineLongerThanTheCapEndsTheStreamAndIsNotKept) {
  Feed f;
  std::string out;
  EXPECT_TRUE(f.filter.feed("data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n\ndata: {", out));
  EXPECT_EQ(out, "\n");
  std::string part(kMaxStreamLine / 2, 'x');
  EXPECT_TRUE(f.filter.feed(part, out));
  // Seven bytes of the unfinished line were already held. With the first half the line is seven
  // bytes over half the cap and is accepted; this half takes it past the cap, and feed returns
  // false.
  EXPECT_FALSE(f.filter.feed(part, out));
  EXPECT_FALSE(f.filter.feed("\n", out)) << "nothing after the break is read";
  EXPECT_EQ(out, "\n");
  f.filter.finish();
  EXPECT_EQ(f.thinking, (std::vector<bool>{true, false}));
}
