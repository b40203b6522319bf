// The Kokoro neural voice on the real ONNX Runtime library, with tiny models and voice packs made
// at test time (tests/fixtures/kokoro/make_fixtures.py) and the stand-in `espeak-ng`
// (tests/fixtures/fakespeech/espeak-ng) for the phonemes.
#include <gtest/gtest.h>

#include <fstream>

#include "agent/models.h"
#include "agent/speech/kokoro.h"
#include "agent/speech/speech_output.h"
#include "framework/core/process.h"
#include "support/fake_audio.h"
#include "support/test_support.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using nlohmann::json;

namespace {

const std::filesystem::path kFakeEspeak = HALVEX_FIXTURES_DIR "/fakespeech/espeak-ng";

// The members are public because the arrange functions in the failure table reach them through a
// Kokoro reference, which protected access would not allow.
class Kokoro : public ::testing::Test {
 public:
  // The directory is allocated before anything can fail, so the teardown has a valid pointer to
  // delete. The failure text is the script's stderr if it ran, otherwise the reason it could not.
  static void SetUpTestSuite() {
    fixtures_ = new TempDir;
    SpawnOptions o;
    o.argv = {"/usr/bin/python3", HALVEX_FIXTURES_DIR "/kokoro/make_fixtures.py", fixtures_->path().string()};
    auto made = run_process(o, {.timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->err : made.error());
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  static std::filesystem::path fixture(const std::string& name) { return fixtures_->path() / name; }

  // Declared first because members are initialised in declaration order: the three paths are built
  // from it, and log_env then reads log.
  TempDir data;
  std::filesystem::path espeak = data / "espeak";
  std::filesystem::path log = data / "espeak-log";
  std::filesystem::path kokoro = data / "models" / "kokoro";
  ScopedEnv log_env{"FAKE_SPEECH_LOG", log.string()};

  // The log directory is made up front because espeak_calls() iterates over it, and a directory
  // iterator throws when the directory is missing.
  void SetUp() override {
    std::filesystem::create_directories(espeak);
    std::filesystem::create_directories(log);
    std::filesystem::copy_file(kFakeEspeak, espeak / "espeak-ng");
    install("model-tokens.onnx", "voices-stored.npz");
  }
  // An empty name leaves that file as it is, so a test can swap the model or the pack alone. The
  // copies take the fixed names the voice looks for, whatever the fixture is called, and
  // overwriting is needed because SetUp() has already installed a pair.
  void install(const std::string& model, const std::string& voices) {
    std::filesystem::create_directories(kokoro);
    if (!model.empty())
      std::filesystem::copy_file(fixture(model), kokoro / "kokoro-v1.0.int8.onnx",
                                 std::filesystem::copy_options::overwrite_existing);
    if (!voices.empty())
      std::filesystem::copy_file(fixture(voices), kokoro / "voices-v1.0.bin",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  KokoroPaths paths(std::filesystem::path library = HALVEX_ONNXRUNTIME_LIB) {
    return {.app_data_dir = data.path(), .espeak_dir = espeak.string(), .runtime_library = std::move(library)};
  }
  // Each call builds a fresh voice with nothing loaded, so it sees the files as they are now.
  // Tests about reuse keep one object instead.
  KokoroVoice voice(std::filesystem::path library = HALVEX_ONNXRUNTIME_LIB) {
    return KokoroVoice(paths(std::move(library)));
  }
  // Directory order is unspecified, so tests that look at a particular entry first make sure there
  // is just one candidate.
  std::vector<json> espeak_calls() const {
    std::vector<json> out;
    for (const auto& f : std::filesystem::directory_iterator(log)) out.push_back(json::parse(read_file(f.path())));
    return out;
  }

 private:
  static TempDir* fixtures_;
};
TempDir* Kokoro::fixtures_ = nullptr;

TEST_F(Kokoro, SpeaksTheExactSamplesOfTheModel) {
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "abc\n");
  auto v = voice();
  EXPECT_TRUE(v.available());
  // The speed of 3.0 is cut to 2.0, and three phonemes select row 3, so the first "a" gives 43 x 2
  // + 3 = 89. The zero tokens at both ends give 3, the row's sum alone.
  auto speech = v.synthesize("Hello there.", "af_heart", 3.0f);
  ASSERT_TRUE(speech) << speech.error();
  // Tokens [0, 43, 44, 45, 0] at the clamped speed 2.0, plus the sum of style row 3.
  EXPECT_EQ(speech->samples, (std::vector<float>{3, 89, 91, 93, 3}));
  EXPECT_EQ(speech->sample_rate, 24000u);
  auto calls = espeak_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"--path=" + espeak.string(), "-q", "--ipa", "-v", "en-us"}));
  EXPECT_EQ(calls[0]["stdin"], "Hello there.");
}

TEST_F(Kokoro, PicksTheTokenInputAndTheAudioOutputByName) {
  // The output lines are trimmed, the blank one is dropped and the rest are joined by one space,
  // giving "ab c". The space is a token too (16), so four tokens select row 4 and it yields 16 + 4
  // = 20.
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "ab\n\n  c  \n");
  for (const auto& model : {"model-tokens.onnx", "model-input-ids.onnx", "model-first.onnx"}) {
    SCOPED_TRACE(model);
    install(model, "");
    auto speech = voice().synthesize("x", "af_heart", 1.0f);
    ASSERT_TRUE(speech) << speech.error();
    // "ab c": tokens [0, 43, 44, 16, 45, 0] plus row 4.
    EXPECT_EQ(speech->samples, (std::vector<float>{4, 47, 48, 20, 49, 4}));
  }
}

TEST_F(Kokoro, LongTextsUseTheLastStyleRowAndKeepEveryToken) {
  // 600 phonemes plus the zero token at each end make 602 samples. The row index stops at 509, so
  // the first sample is 0 x 0.5 + 509 and the second is 21.5 + 509 = 530.5, which a float holds
  // exactly.
  ScopedEnv ipa("FAKE_ESPEAK_IPA", std::string(600, 'a'));
  auto speech = voice().synthesize("long", "af_heart", 0.1f);
  ASSERT_TRUE(speech) << speech.error();
  ASSERT_EQ(speech->samples.size(), 602u);
  EXPECT_EQ(speech->samples[0], 509.0f);
  EXPECT_EQ(speech->samples[1], 43 * 0.5f + 509.0f);  // speed clamped up to 0.5
}

TEST_F(Kokoro, BritishVoicesArePhonemisedAsBritishEnglish) {
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "a");
  for (auto [id, language] :
       std::vector<std::pair<std::string, std::string>>{{"bm_george", "en-gb"}, {"af_heart", "en-us"}, {"", "en-us"}}) {
    // Emptied on every pass so that the single-call check counts this language only.
    std::filesystem::remove_all(log);
    std::filesystem::create_directories(log);
    (void)voice().phonemize("x", id);
    auto calls = espeak_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["argv"].back(), language) << id;
  }
}

TEST_F(Kokoro, VoicePacksStoredDeflatedOrWithoutExtension) {
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "ab");
  for (const auto& pack : {"voices-stored.npz", "voices-deflated.npz", "voices-noext.npz"}) {
    SCOPED_TRACE(pack);
    install("", pack);
    // Uses af_bella because voices-noext.npz has no af_heart, a gap the unload test depends on.
    // Two phonemes select row 2, hence 43 + 2 = 45.
    auto speech = voice().synthesize("x", "af_bella", 1.0f);
    ASSERT_TRUE(speech) << speech.error();
    EXPECT_EQ(speech->samples, (std::vector<float>{2, 45, 46, 2}));
  }
}

TEST_F(Kokoro, FailuresCarryTheirTexts) {
  struct Case {
    std::string name, ipa, voice, text;
    std::function<void(Kokoro&)> arrange;
  };
  // Phonemes that are all unknown and no phonemes at all are separate errors. Five phonemes need
  // row 5, but af_short has only rows 0 to 3; the cap that serves very long texts does not help a
  // voice this short.
  std::vector<Case> cases = {
      {"unknown voice", "ab", "xx_none", "voice 'xx_none' isn't in the pack", nullptr},
      {"no known phoneme", "0123\t", "af_heart", "nothing to speak after phonemization", nullptr},
      {"too few style rows", "abcde", "af_short",
       "couldn't load voice 'af_short': the voice has only 4 style rows, row 5 is needed", nullptr},
      {"model missing", "ab", "af_heart", "the neural voice model isn't downloaded yet",
       [](Kokoro& k) { std::filesystem::remove(k.kokoro / "kokoro-v1.0.int8.onnx"); }},
      {"not an npz", "ab", "af_heart", "voices pack isn't a valid npz: Not a zip archive",
       [](Kokoro& k) { write_file(k.kokoro / "voices-v1.0.bin", "not a zip"); }},
      {"no phonemes", "", "af_heart", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores both files first, since an earlier case may have deleted the model or overwritten
    // the pack.
    install("model-tokens.onnx", "voices-stored.npz");
    if (c.arrange) c.arrange(*this);
    ScopedEnv ipa("FAKE_ESPEAK_IPA", c.ipa);
    auto speech = voice().synthesize("x", c.voice, 1.0f);
    ASSERT_FALSE(speech);
    // A case with an empty text has its message built here, because it contains the path of this
    // test's temporary directory.
    std::string expected = c.text.empty() ? "espeak-ng produced no phonemes (exe=" + (espeak / "espeak-ng").string() +
                                                ", bundled=true, code=Some(0), stderr=)"
                                          : c.text;
    EXPECT_EQ(speech.error(), expected);
  }
}

TEST_F(Kokoro, WithoutTheBundledProgramTheOneOnThePathRuns) {
  TempDir bin;
  std::filesystem::copy_file(kFakeEspeak, bin / "espeak-ng");
  std::filesystem::remove(espeak / "espeak-ng");
  ScopedEnv path("PATH", bin.path().string());
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "");
  auto speech = voice().synthesize("x", "af_heart", 1.0f);
  ASSERT_FALSE(speech);
  // The message still names the bundled location although the program on PATH ran; bundled=false
  // tells the two apart. The call also lacks the --path argument, which goes only to the bundled
  // program.
  EXPECT_EQ(speech.error(), "espeak-ng produced no phonemes (exe=" + (espeak / "espeak-ng").string() +
                                ", bundled=false, code=Some(0), stderr=)");
  EXPECT_EQ(espeak_calls().at(0)["argv"], json({"-q", "--ipa", "-v", "en-us"}));

  ScopedEnv nowhere("PATH", (data / "empty").string());
  auto missing = voice().synthesize("x", "af_heart", 1.0f);
  ASSERT_FALSE(missing);
  // rfind with position 0 matches at the start only, so this is a prefix test; the system's own
  // reason follows and is not pinned.
  EXPECT_EQ(missing.error().rfind("couldn't start espeak-ng phonemizer (" + (espeak / "espeak-ng").string() + "): ", 0),
            0u)
      << missing.error();
}

TEST_F(Kokoro, AMissingRuntimeLibraryIsAnInitFailure) {
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "ab");
  auto speech = voice(data / "libonnxruntime.so.1").synthesize("x", "af_heart", 1.0f);
  ASSERT_FALSE(speech);
  EXPECT_EQ(speech.error().rfind("ONNX init failed: couldn't load " + (data / "libonnxruntime.so.1").string(), 0), 0u)
      << speech.error();
}

TEST_F(Kokoro, UnloadDropsTheModelAndTheNextPieceLoadsItAgain) {
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "ab");
  auto v = voice();
  v.warm_up("af_heart");
  // Warming up loads the session and the next synthesis reuses it, so the count stays at 1.
  EXPECT_EQ(v.session_loads(), 1);
  ASSERT_TRUE(v.synthesize("x", "af_heart", 1.0f));
  EXPECT_EQ(v.session_loads(), 1);
  v.unload();
  // The pack changed on disk: only a voice read after the unload can see it.
  install("", "voices-noext.npz");
  auto gone = v.synthesize("x", "af_heart", 1.0f);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "voice 'af_heart' isn't in the pack");
  ASSERT_TRUE(v.synthesize("x", "af_bella", 1.0f));
  // The failed attempt and the successful one after the unload share one load, so the count is 2
  // and not 3.
  EXPECT_EQ(v.session_loads(), 2);
}

// Speech output with this voice installed: the voice speaks through the audio layer, and any of
// its failures is reported and the same piece goes to the OS voice.
TEST_F(Kokoro, SpeechOutputFallsBackToTheOsVoiceWithTheFailure) {
  ScopedEnv ipa("FAKE_ESPEAK_IPA", "abc");
  auto audio = std::make_shared<FakeAudioLayer>();
  auto spoken_by_os = [&] {
    std::vector<json> out;
    for (const auto& call : espeak_calls())
      if (std::find(call["argv"].begin(), call["argv"].end(), "--ipa") == call["argv"].end()) out.push_back(call);
    return out;
  };
  // Each run gets a new engine and voice, so nothing loaded earlier hides a failure. speak_text()
  // must succeed every time, because the fallback absorbs the neural error; the returned stderr
  // text is the only trace of it.
  auto speak = [&](std::filesystem::path library, const std::string& id) {
    auto engine = std::make_shared<VoiceEngine>(nullptr, espeak.string());
    engine->set_neural_voice(std::make_shared<KokoroVoice>(paths(std::move(library))));
    SpeechOutput output{nullptr, engine, audio, std::string(HALVEX_FIXTURES_DIR "/fakespeech")};
    return capture_stderr([&] {
      EXPECT_TRUE(speak_text(output, " Hello there. ", id, 1.0f, std::make_shared<std::atomic<bool>>(false)));
    });
  };

  EXPECT_EQ(speak(HALVEX_ONNXRUNTIME_LIB, "af_heart"), "");
  EXPECT_FALSE(audio->played().empty());
  EXPECT_TRUE(spoken_by_os().empty());

  EXPECT_EQ(speak(HALVEX_ONNXRUNTIME_LIB, "xx_none"),
            "[agent] neural TTS failed, using OS voice: voice 'xx_none' isn't in the pack\n");
  ASSERT_EQ(spoken_by_os().size(), 1u);
  EXPECT_EQ(spoken_by_os()[0]["stdin"], "Hello there.");

  std::string missing = speak(data / "libonnxruntime.so.1", "af_heart");
  EXPECT_EQ(missing.rfind("[agent] neural TTS failed, using OS voice: ONNX init failed: couldn't load " +
                              (data / "libonnxruntime.so.1").string() + ": ",
                          0),
            0u)
      << missing;
  EXPECT_EQ(spoken_by_os().size(), 2u);
}

TEST(KokoroRules, VocabularyAndSpeed) {
  // Ids are not consecutive: the table has 115 entries, yet ids reach at least 177.
  EXPECT_EQ(phoneme_table().size(), 115u);
  EXPECT_EQ(phoneme_ids("$;:,.!? "), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 16}));
  // Characters outside the table (9, the tab and U+1D7BB) vanish without an error, so eleven
  // characters give eight ids. U+1D7B does have an id, so the lookup has to work on whole code
  // points.
  EXPECT_EQ(phoneme_ids("h\u0259l\u02c8o\u028a 9\t\U0001D7BB\u1d7b"),
            (std::vector<int64_t>{50, 83, 54, 156, 57, 135, 16, 177}));
  // Both limits, 0.5 and 2.0, are themselves allowed and come back unchanged.
  for (auto [in, out] :
       std::vector<std::pair<float, float>>{{0.1f, 0.5f}, {0.5f, 0.5f}, {1.3f, 1.3f}, {2.0f, 2.0f}, {9.0f, 2.0f}})
    EXPECT_EQ(clamp_speed(in), out) << in;
  EXPECT_EQ(voice_language("bf_emma"), "en-gb");
  EXPECT_EQ(voice_language("af_bella"), "en-us");
}

TEST(KokoroRules, NpyHeaderChecks) {
  // Builds a version 1.0 array file: eight bytes of magic and version, a two-byte header length,
  // the header, then zeroed data. Spaces pad the header until everything before the data is a
  // multiple of 64; the 62 characters of the first header below give 10 + 62 + 1 = 73, so 55
  // spaces bring it to 128.
  auto npy = [](const std::string& header, size_t data_bytes) {
    std::string h = header;
    while ((10 + h.size() + 1) % 64) h.push_back(' ');
    h.push_back('\n');
    // The explicit length keeps the final zero byte, which would otherwise end the string early.
    std::string out = std::string("\x93NUMPY\x01\x00", 8);
    // The length is stored low byte first and includes the padding and the line break.
    out.push_back(static_cast<char>(h.size() & 0xff));
    out.push_back(static_cast<char>(h.size() >> 8));
    return out + h + std::string(data_bytes, '\0');
  };
  // Shape (2, 1, 3) holds six floats of four bytes, exactly the 24 given. Row 1 is therefore the
  // last valid row, and asking for row 2 has to fail.
  auto good = parse_npy(npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 1, 3), }", 24));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->shape, (std::vector<size_t>{2, 1, 3}));
  EXPECT_EQ(style_row(*good, 1)->size(), 3u);
  EXPECT_FALSE(style_row(*good, 2));
  // The sizes here and in the Fortran case fit their shapes (2 x 8 = 16 and 2 x 4 = 8), so only
  // the property under test can cause the error.
  EXPECT_EQ(parse_npy(npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }", 16)).error(),
            "expected 32-bit little-endian floats, found '<f8'");
  EXPECT_EQ(parse_npy(npy("{'descr': '<f4', 'fortran_order': True, 'shape': (2,), }", 8)).error(),
            "Fortran-ordered arrays are not supported");
  EXPECT_EQ(parse_npy(npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }", 20)).error(),
            "the data holds 20 bytes, the shape needs 24");
  EXPECT_EQ(parse_npy("PK\x03\x04").error(), "not an NPY array");
}

}  // namespace
