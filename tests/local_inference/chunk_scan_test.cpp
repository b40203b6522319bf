// The one-pass chunk reader agrees with a full JSON document parser on validity and on every
// fact it reads, including duplicate keys, escapes and malformed text.
#include <gtest/gtest.h>

#include <random>

#include "framework/core/json_read.h"
#include "local_inference/chat_stream.h"
#include "local_inference/chunk_scan.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;

// The facts as read from a parsed document.
std::optional<ChunkFacts> reference(std::string_view text) {
  // Parses without exceptions; a discarded value marks invalid text, which the function reports as
  // no facts at all.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  ChunkFacts f;
  // Only the presence of the key at the top level counts, so an error of null or false is an error
  // too, while one inside a nested object is not.
  f.has_error = doc.is_object() && doc.contains("error");
  if (const json* c = first_delta_member(doc, "content"); c && c->is_string()) f.content = c->get<std::string>();
  if (const json* r = first_delta_member(doc, "reasoning_content")) {
    // Two separate facts: an empty string is a string but not text. Both stay false when the value
    // has another type.
    f.reasoning_is_string = r->is_string();
    f.reasoning_is_text = r->is_string() && !r->get_ref<const std::string&>().empty();
  }
  if (const json* e = first_choice_member(doc, "finish_reason"); e && e->is_string())
    f.finish_reason = e->get<std::string>();
  return f;
}

void expect_agreement(const std::string& text) {
  ChunkFacts facts;
  ChunkScan scanned = scan_chunk(text, facts);
  auto expected = reference(text);
  // Checked first because the reference has no answer for excessive depth. None of the texts
  // passed here is meant to come near the limit.
  ASSERT_NE(scanned, ChunkScan::TooDeep) << text;
  ASSERT_EQ(scanned == ChunkScan::Read, expected.has_value()) << "validity differs for: " << text;
  // When both sides refuse the text, whatever the scan had already put into the facts is not
  // compared.
  if (!expected) return;
  EXPECT_EQ(facts.has_error, expected->has_error) << text;
  EXPECT_EQ(facts.content, expected->content) << text;
  EXPECT_EQ(facts.reasoning_is_string, expected->reasoning_is_string) << text;
  EXPECT_EQ(facts.reasoning_is_text, expected->reasoning_is_text) << text;
  EXPECT_EQ(facts.finish_reason, expected->finish_reason) << text;
}

// With duplicate keys the last value wins, even when it is of the wrong type: content a followed
// by 7 leaves no content, and a second delta replaces the first one whole. Other rows try lone
// surrogates, escapes inside keys, choices that are an object, and numbers at the edge of the
// grammar. The number 1e400 is well formed but too large for a double, and the document parser
// rejects it.
const char* kTricky[] = {
    R"({"choices":[{"index":0,"delta":{"content":"Hello"},"finish_reason":null}]})",
    R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})",
    R"({"choices":[{"delta":{"content":"a","content":7}}]})",
    R"({"choices":[{"delta":{"content":"a"},"delta":{"reasoning_content":"r"}}]})",
    R"({"choices":[{"delta":{"reasoning_content":"r","reasoning_content":""}}]})",
    R"({"choices":{"0":{"delta":{"content":"from an object"}}}})",
    R"({"choices":[{"delta":{"content":"\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t"}}]})",
    R"({"choices":[{"delta":{"content":"\ud800"}}]})",
    R"({"choices":[{"delta":{"content":"\udc00x"}}]})",
    R"({"choices":[{"delta":{"content":"\ud800\u0041"}}]})",
    R"({"choices":[{"delta":{"content":"\u0000"}}]})",
    R"({"choices":[{"delta":{"content":"\x"}}]})",
    R"({"ch\u006fices":[{"delta":{"cont\u0065nt":"escaped keys"}}]})",
    R"({"choices":[{"delta":{"content":1}}]})",
    R"({"choices":[{"delta":[],"finish_reason":"length"}]})",
    R"({"choices":[{},{"delta":{"content":"second choice"}}]})",
    R"({"error":null})",
    R"({"choices":[],"error":{"message":"x"}})",
    R"({"nested":{"error":1}})",
    R"([{"delta":{"content":"x"}}])",
    R"("just a string")",
    "  {\"choices\" : [ { \"delta\" : { \"content\" : \"spaced\" } } ] }\r\n",
    "1e400",
    "-0",
    "-0.0e-0",
    "01",
    "1.",
    ".5",
    "-",
    "1e",
    "+1",
    "0x10",
    "[1,]",
    "{\"a\":1,}",
    "{\"a\" 1}",
    "[1 2]",
    "tru",
    "nul",
    "{\"a\":tru}",
    "{}x",
    "{\"a\":\"\x01\"}",
    "{\"a\":\"tab\there\"}",
    "",
    " ",
    "{\"choices\":[{\"delta\":{\"content\":\"ümlaut ✓\"}}]}",
};

TEST(ScanChunk, AgreesWithTheDocumentParserOnATable) {
  for (const char* text : kTricky) expect_agreement(text);
}

TEST(ScanChunk, AgreesOnEveryCutAndOnSeededMutations) {
  const std::string bases[] = {
      R"({"choices":[{"index":0,"delta":{"role":"assistant","content":"Hi \"there\"\n","reasoning_content":"hm"},"finish_reason":"stop"}],"usage":{"prompt_tokens":12,"completion_tokens":3.5e1},"error":false})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"a\":[1,-2.5e-3,true,null]}"}}]}}]})",
  };
  // Made of JSON punctuation plus characters from escapes, numbers and literals, so that edits
  // give texts that are nearly valid and not plain noise.
  const std::string alphabet = "{}[]:,\"\\u0e.-1 tfnl";
  // The fixed seed repeats the same texts in each run. Using the remainder instead of a library
  // distribution keeps them the same across standard libraries.
  std::mt19937 rng(7);
  for (const auto& base : bases) {
    // Runs from the empty text to the complete one, so a scan that accepts an unfinished value
    // shows up at some cut.
    for (size_t cut = 0; cut <= base.size(); ++cut) expect_agreement(base.substr(0, cut));
    for (int round = 0; round < 3000; ++round) {
      std::string text = base;
      int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        // The text can't be empty here, which would make the remainder undefined: the bases are
        // over a hundred bytes long and at most three are erased.
        size_t at = rng() % text.size();
        char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
          case 0: text[at] = c; break;
          case 1: text.insert(text.begin() + static_cast<ptrdiff_t>(at), c); break;
          default: text.erase(at, 1); break;
        }
      }
      expect_agreement(text);
      // A failed assertion in the helper returns only from the helper. Leaving here reports the
      // first text that differs and not thousands of later ones.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(ScanChunk, ChunksNestedPastTheLimitAreRefusedUnread) {
  // The choices stand behind the deep array, so reading their content shows that the scan got
  // through the nesting and counted back down. A depth of 3 gives an object around two arrays.
  auto chunk_at_depth = [](size_t depth) {
    // The outer object is one level; the array runs make up the rest.
    return "{\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           ",\"choices\":[{\"delta\":{\"content\":\"deep\"}}]}";
  };
  ChunkFacts facts;
  EXPECT_EQ(scan_chunk(chunk_at_depth(kMaxJsonDepth), facts), ChunkScan::Read);
  EXPECT_EQ(facts.content, "deep");
  EXPECT_EQ(scan_chunk(chunk_at_depth(kMaxJsonDepth + 1), facts), ChunkScan::TooDeep);

  // Tries the first depth past the limit, a moderate one and about a million levels. The last
  // makes 2 MiB of brackets, still below the frame size that is refused.
  for (size_t depth : {kMaxJsonDepth + 1, size_t{300}, size_t{1} << 20}) {
    std::string text;
    // Naming OnFacts selects the callback that gets the scanned facts instead of a parsed
    // document.
    ModelStreamParser parser(ModelStreamParser::OnFacts([&](const ChunkFacts& f) -> Result<bool> {
      text += f.content.value_or("");
      return false;
    }));
    EXPECT_EQ(parser.feed("data: " + chunk_at_depth(depth) + "\n\ndata: [DONE]\n"),
              Result<bool>(fail("Invalid JSON in the model stream.")))
        << depth;
    // The parser reports excess depth with the same text as invalid JSON, and the callback must
    // not have received the content behind the deep part.
    EXPECT_EQ(text, "");
  }
}

}  // namespace
}  // namespace halvex::local_inference
