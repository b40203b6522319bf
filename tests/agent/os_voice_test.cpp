// The desktop's speech programs, played by the stand-in (tests/fixtures/fakespeech): the argument
// lines, the text on standard input, the fallbacks and the cancel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/speech/os_voice.h"
#include "support/temp_dir.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Both folders serve as the search path given to speak_with_os_voice, so a test picks which
// programs can be found. With the first one espeak-ng is expected to run; with the second the
// choice must fall to spd-say.
const std::string kFakeSpeech = HALVEX_FIXTURES_DIR "/fakespeech";
const std::string kFakeSpdOnly = HALVEX_FIXTURES_DIR "/fakespeech-spd";

// Each call makes a new shared flag, so a cancel in one test can't reach another.
CancelFlag flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// The runs the stand-in logged into `dir`.
std::vector<json> logged_runs(const TempDir& dir) {
  std::vector<json> runs;
  // Directory order is unspecified, so the tests check that there is exactly one run before they
  // index it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().extension() == ".json") runs.push_back(json::parse(std::ifstream(entry.path())));
  return runs;
}

// The log folder reaches the child process through the inherited environment. The destructor
// clears both variables even when an ASSERT leaves the test early, including the duration that
// only the cancel test sets.
struct SpeechLog {
  TempDir dir;
  SpeechLog() { ::setenv("FAKE_SPEECH_LOG", dir.str().c_str(), 1); }
  ~SpeechLog() {
    ::unsetenv("FAKE_SPEECH_LOG");
    ::unsetenv("FAKE_SPEECH_SECONDS");
  }
};

}  // namespace

TEST(OsVoice, EspeakGetsTheClampedWordRateAndTheTrimmedTextOnItsInput) {
  // The rate is 175 times the speed, with the speed held between 0.5 and 2. So 0.5 gives 87.5,
  // sent as 88, and 3.0 counts as 2.0 and gives 350.
  struct Case {
    float speed;
    std::string rate;
  } cases[] = {{1.0f, "175"}, {0.5f, "88"}, {2.0f, "350"}, {3.0f, "350"}, {0.1f, "88"}};
  for (const auto& c : cases) {
    SpeechLog log;
    ASSERT_TRUE(speak_with_os_voice("  Hello there.\n", c.speed, flag(), kFakeSpeech));
    auto runs = logged_runs(log.dir);
    ASSERT_EQ(runs.size(), 1u) << c.speed;
    EXPECT_EQ(runs[0]["program"], "espeak-ng");
    EXPECT_EQ(runs[0]["argv"], json({"-s", c.rate})) << c.speed;
    EXPECT_EQ(runs[0]["stdin"], "Hello there.");
  }
}

TEST(OsVoice, TheShippedEspeakComesFirstWithItsOwnDataFolder) {
  // The application's espeak folder holds the program; the search path has another one and
  // `spd-say`.
  TempDir shipped;
  std::filesystem::copy_file(kFakeSpeech + "/espeak-ng", shipped / "espeak-ng");
  SpeechLog log;
  ASSERT_TRUE(speak_with_os_voice(" Hi. ", 1.0f, flag(), kFakeSpeech, shipped.str()));
  auto runs = logged_runs(log.dir);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"], json({"--path=" + shipped.str(), "-s", "175"}));
  EXPECT_EQ(runs[0]["stdin"], "Hi.");

  // A folder without the program falls back to the search path.
  TempDir without;
  // This log replaces the first one in the environment, so the fallback run is recorded in
  // `again.dir` alone.
  SpeechLog again;
  ASSERT_TRUE(speak_with_os_voice("Hi.", 1.0f, flag(), kFakeSpdOnly, without.str()));
  auto fallback = logged_runs(again.dir);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0]["program"], "spd-say");
}

TEST(OsVoice, WithoutEspeakSpdSaySpeaksATextThatLooksLikeAnOption) {
  SpeechLog log;
  ASSERT_TRUE(speak_with_os_voice(" -o espeak-ng hi ", 1.0f, flag(), kFakeSpdOnly));
  auto runs = logged_runs(log.dir);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["program"], "spd-say");
  // `-w` makes spd-say wait until the speech has finished. `--` ends its options, so a text
  // starting with `-o` stays one plain argument.
  EXPECT_EQ(runs[0]["argv"], json({"-w", "--", "-o espeak-ng hi"}));
}

TEST(OsVoice, NoSpeechProgramAtAllIsASilentSuccess) {
  TempDir empty;
  std::filesystem::create_directory(empty / "espeak-ng");  // a folder is no program
  EXPECT_TRUE(speak_with_os_voice("Hello", 1.0f, flag(), empty.str()));
  EXPECT_TRUE(speak_with_os_voice("Hello", 1.0f, flag(), std::string()));
}

TEST(OsVoice, AProgramThatCannotStartIsReported) {
  TempDir bin;
  write_file(bin / "espeak-ng", "not a program\n");  // a regular file without the execute bit
  // Finding no program counts as success, but a program that is found and can't be run is an
  // error. Only the start of the message is compared.
  auto spoken = speak_with_os_voice("Hello", 1.0f, flag(), bin.str());
  ASSERT_FALSE(spoken);
  EXPECT_TRUE(spoken.error().starts_with("Couldn't start speech: ")) << spoken.error();
}

TEST(OsVoice, ACancelEndsTheProgramWhileItSpeaks) {
  SpeechLog log;
  ::setenv("FAKE_SPEECH_SECONDS", "10", 1);
  auto cancel = flag();
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(500ms);
    // The time is taken before the flag is set, so the measured delay covers the whole reaction.
    // The join below makes it visible to the main thread.
    cancelled_at = std::chrono::steady_clock::now();
    cancel->store(true);
  });
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(speak_with_os_voice("A long speech", 1.0f, cancel, kFakeSpeech));
  auto returned = std::chrono::steady_clock::now();
  stopper.join();
  // Five seconds is well under the ten requested, so the program can't have run to its natural
  // end.
  EXPECT_LT(returned - started, 5s);
  EXPECT_LT(returned - cancelled_at, 400ms);  // about one 60 ms step, with room for a busy machine
}
