// A fuzzer over the model stream reader: arbitrary server-sent event streams (deep, long, broken
// and duplicate-keyed chunks among them), fed whole and in pieces, to both readers (the one that
// parses documents and the one that reads facts in one pass). It must never crash or read outside a
// buffer (the sanitizer build checks the last), the two readers and the two feedings must agree,
// and nothing nested past the limit may reach a handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/json_read.h"
#include "local_inference/chat_stream.h"
#include "support/stream_fuzz.h"

namespace halvex::local_inference {
namespace {

using json = nlohmann::json;
using halvex::testing::FuzzBudget;
using halvex::testing::StreamFuzzInput;

struct Outcome {
  std::string end;                    // "done", "open" or the error text
  std::vector<std::string> contents;  // each chunk's content, "-" when it has none
  bool operator==(const Outcome&) const = default;
};

std::string end_of(const Result<bool>& fed) { return !fed ? fed.error() : *fed ? "done" : "open"; }

// Feeds `bytes` cut at `cuts` (none: whole) until the reader ends.
template <class Parser>
std::string feed(Parser& parser, std::string_view bytes, const std::vector<size_t>& cuts) {
  Result<bool> fed = false;
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    size_t to = k < cuts.size() ? cuts[k] : bytes.size();
    fed = parser.feed(bytes.substr(from, to - from));
    from = to;
    if (!fed || *fed) break;
  }
  return end_of(fed);
}

Outcome read_documents(std::string_view bytes, const std::vector<size_t>& cuts, bool& too_deep_handed_on) {
  Outcome out;
  ModelStreamParser parser([&](json& chunk) -> Result<bool> {
    if (json_nesting_exceeds(chunk.dump())) too_deep_handed_on = true;
    const json* c = first_delta_member(chunk, "content");
    out.contents.push_back(c && c->is_string() ? c->get<std::string>() : "-");
    return false;
  });
  out.end = feed(parser, bytes, cuts);
  return out;
}

Outcome read_facts(std::string_view bytes, const std::vector<size_t>& cuts) {
  Outcome out;
  ModelStreamParser parser(ModelStreamParser::OnFacts([&](const ChunkFacts& facts) -> Result<bool> {
    out.contents.push_back(facts.content.value_or("-"));
    return false;
  }));
  out.end = feed(parser, bytes, cuts);
  return out;
}

TEST(ModelStreamFuzz, BothReadersAgreeWhereverTheStreamIsCut) {
  FuzzBudget budget;
  uint64_t seed = budget.first();
  do {
    StreamFuzzInput in(seed);
    const std::string bytes = in.event_stream();
    const std::vector<size_t> cuts = in.cuts(bytes.size());
    bool too_deep = false;
    const Outcome whole = read_documents(bytes, {}, too_deep);
    ASSERT_EQ(read_documents(bytes, cuts, too_deep), whole) << "fuzz seed " << seed;
    ASSERT_EQ(read_facts(bytes, {}), whole) << "fuzz seed " << seed;
    ASSERT_EQ(read_facts(bytes, cuts), whole) << "fuzz seed " << seed;
    ASSERT_FALSE(too_deep) << "fuzz seed " << seed;
    ++seed;
  } while (budget.more());
}

TEST(ModelStreamFuzz, TheNestingCheckCountsOnlyBracketsOutsideStrings) {
  FuzzBudget budget;
  uint64_t seed = budget.first();
  do {
    StreamFuzzInput in(seed);
    size_t depth = 0;
    const std::string text = in.json_text(depth);
    for (size_t limit : {size_t{0}, depth == 0 ? size_t{0} : depth - 1, depth, kMaxJsonDepth, in.pick(300)})
      ASSERT_EQ(json_nesting_exceeds(text, limit), depth > limit)
          << "fuzz seed " << seed << " limit " << limit << " depth " << depth;
    ++seed;
  } while (budget.more());
}

}  // namespace
}  // namespace halvex::local_inference
