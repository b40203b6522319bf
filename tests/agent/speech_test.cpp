/*
 * Checks how a reply is cut into sentences and spoken in order, and how a cancel ends it.
 * next_sentence_end finds a cut, speak_sentences applies such cuts to a whole text, and
 * speak_reply takes ready sentences from a queue and announces the speaking state. A recording
 * SpeakFn stands in for the voice, so no sound is involved, and one shared cancel flag links the
 * speaker with whoever stops it.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "agent/speech/speech.h"
#include "support/event_recorder.h"

using namespace halvex;
using namespace halvex::agent;

namespace {

// Records what would have been spoken.
struct Spoken {
  std::mutex mutex;
  std::vector<std::string> pieces;
  // The returned function keeps a pointer to this object, so the Spoken must outlive its use.
  SpeakFn fn() {
    return [this](const std::string& text, const std::string&, float, const CancelFlag&) -> Result<void> {
      std::lock_guard g(mutex);
      pieces.push_back(text);
      return {};
    };
  }
};

}  // namespace

// The result is the offset just past the sentence: "Hello. World" gives 6, the index of the space.
// A line feed counts as part of its line, so "line\nnext" gives 5, but punctuation before it wins,
// so "Go!\nNow" gives 3. Punctuation at the very end gives nothing, since more text could follow.
TEST(Speech, SentencesEndAtALineFeedOrAtPunctuationBeforeASpaceOrLineFeed) {
  struct Case {
    const char* text;
    std::optional<size_t> end;
  } cases[] = {
      {"Hello. World", 6},
      {"Hello.World", std::nullopt},
      {"3.14 apples", std::nullopt},
      {"Wait...", std::nullopt},
      {"Wait... more", 7},
      {"Really? Yes", 7},
      {"Go!\nNow", 3},
      {"line\nnext", 5},
      {"Done.", std::nullopt},
      {"Hi.\tthere", std::nullopt},
      {"\"Quoted.\" he said", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(next_sentence_end(c.text), c.end) << c.text;
}

// What remains after the last cut is spoken as a final piece, and pieces that are blank after
// trimming are dropped.
TEST(Speech, LongerTextsAreSpokenPieceByPiece) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"Hello. World", {"Hello.", "World"}},
      {"3.14 apples", {"3.14 apples"}},
      {"Hello.World", {"Hello.World"}},
      {"Wait...", {"Wait..."}},
      {"Dr. Smith", {"Dr.", "Smith"}},
      {"One\n\nTwo", {"One", "Two"}},
      {"  \n\t ", {}},
      {"First!  Second?\n  Third", {"First!", "Second?", "Third"}},
  };
  for (const auto& c : cases) {
    Spoken spoken;
    speak_sentences(spoken.fn(), c.text, "af_heart", 1.0f, std::make_shared<std::atomic<bool>>(false));
    EXPECT_EQ(spoken.pieces, c.pieces) << c.text;
  }
}

TEST(Speech, ACancelStopsBetweenPieces) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> pieces;
  SpeakFn speak = [&](const std::string& text, const std::string&, float, const CancelFlag& flag) -> Result<void> {
    pieces.push_back(text);
    flag->store(true);  // as if the user pressed stop during this piece
    return {};
  };
  speak_sentences(speak, "One. Two. Three.", "v", 1.0f, cancel);
  EXPECT_EQ(pieces, std::vector<std::string>{"One."});
}

TEST(Speech, TheReplySpeakerAnnouncesItselfOnceAndStopsAtTheFirstSentenceAfterACancel) {
  halvex::testing::EventRecorder events;
  Spoken spoken;
  SentenceQueue queue;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  queue.send("One.");
  queue.send("Two.");
  // speak_reply runs on this same thread, so the queue is filled and closed beforehand; nothing
  // could close it later.
  queue.close();
  speak_reply(events.emitter(), spoken.fn(), queue, "v", 1.0f, cancel);
  EXPECT_EQ(spoken.pieces, (std::vector<std::string>{"One.", "Two."}));
  auto all = events.events();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "agent://state");
  EXPECT_EQ(all[0].payload.dump(), R"({"state":"speaking","detail":null})");

  SentenceQueue cancelled;
  cancelled.send("Three.");
  cancelled.close();
  cancel->store(true);
  Spoken none;
  // With the flag already raised, the waiting sentence is neither spoken nor announced, so the
  // event count stays at one.
  speak_reply(events.emitter(), none.fn(), cancelled, "v", 1.0f, cancel);
  EXPECT_TRUE(none.pieces.empty());
  EXPECT_EQ(events.events().size(), 1u);
}
