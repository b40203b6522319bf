// Speech-to-text: the audio rules as tables, and whole utterances through the stand-in engine and
// the stand-in Groq service (tests/fixtures/fakebin/whisper-server) over real loopback HTTP.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>

#include "agent/listening/engine.h"
#include "agent/listening/transcribe.h"
#include "support/event_recorder.h"
#include "support/http_test.h"
#include "support/test_support.h"
#include "support/voice_stand_ins.h"

using namespace halvex;
using namespace halvex::agent;
using namespace halvex::testing;
using nlohmann::json;

namespace {

// Copies the bytes instead of casting the pointer, because the offset may be unaligned. The value
// is read in the host's byte order, which matches WAV's little-endian fields on a little-endian
// machine.
uint32_t u32_at(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t u16_at(const std::string& b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
// Samples follow the 44-byte header at two bytes each, so sample 3 starts at byte 50.
int16_t sample_at(const std::string& wav, size_t i) { return static_cast<int16_t>(u16_at(wav, 44 + 2 * i)); }

// The output length is the input length times 16000 over the rate: 24000 samples at 48000 Hz
// become 8000. Empty input stays empty, and audio already at 16 kHz keeps its length.
TEST(Transcribe, ResamplesTo16kHz) {
  struct Case {
    int rate;
    size_t in;
    size_t out;
  };
  for (auto c : {Case{48000, 24000, 8000}, Case{44100, 44100, 16000}, Case{8000, 100, 200}, Case{16000, 123, 123},
                 Case{48000, 0, 0}}) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(resample_to_16k(std::vector<float>(c.in, 0.25f), c.rate).size(), c.out);
  }
  // Linear interpolation between neighbours; the last sample repeats past the end.
  EXPECT_EQ(resample_to_16k({0.0f, 1.0f}, 8000), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
  // From 32000 Hz the read position moves two samples at a time, so samples 0 and 2 are taken.
  // From 8000 Hz it moves by half a sample, which gives the 0.5 between 0 and 1 above.
  EXPECT_EQ(resample_to_16k({0.0f, 0.3f, 0.6f, 0.9f}, 32000), (std::vector<float>{0.0f, 0.6f}));
}

TEST(Transcribe, WavHeaderAndSamples) {
  std::string wav = encode_wav(resample_to_16k(std::vector<float>(24000, 0.0f), 48000));
  // 24000 samples at 48 kHz become 8000, which take 16000 bytes after the 44-byte header.
  ASSERT_EQ(wav.size(), 16044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own field and the tag before it: 16044 - 8 = 16036.
  EXPECT_EQ(u32_at(wav, 4), 36u + 16000u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1);
  EXPECT_EQ(u16_at(wav, 22), 1);
  EXPECT_EQ(u32_at(wav, 24), 16000u);
  // Bytes per second: 16000 samples, one channel, two bytes each.
  EXPECT_EQ(u32_at(wav, 28), 32000u);
  EXPECT_EQ(u16_at(wav, 32), 2);
  EXPECT_EQ(u16_at(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 16000u);

  std::vector<float> in = {1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.5f, 0.00002f, -0.00004f};
  // Input is limited to ±1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and becomes
  // 16383, 0.00002 gives about 0.66 and becomes 0, and -0.00004 gives about -1.31 and becomes -1.
  // Because of the limit, 1.5 can't overflow 16 bits.
  std::vector<int16_t> expected = {32767, -32767, 32767, -32767, 16383, -16383, 0, -1};
  std::string samples = encode_wav(in);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(sample_at(samples, i), expected[i]) << in[i];
}

// The fields come in the order given and the audio comes last. Each delimiter is two dashes plus
// the boundary, which itself starts with four, hence six in a row; the closing one has two more at
// its end.
TEST(Transcribe, MultipartBodyIsBuiltByHand) {
  std::string body =
      multipart_body(kLocalBoundary, {{"response_format", "text"}, {"temperature", "0.0"}, {"language", "en"}}, "WAV");
  EXPECT_EQ(body,
            "------halvexagentFormBoundary7s8d9f\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\n"
            "text\r\n"
            "------halvexagentFormBoundary7s8d9f\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n"
            "0.0\r\n"
            "------halvexagentFormBoundary7s8d9f\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n"
            "en\r\n"
            "------halvexagentFormBoundary7s8d9f\r\nContent-Disposition: form-data; name=\"file\"; "
            "filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\nWAV\r\n"
            "------halvexagentFormBoundary7s8d9f--\r\n");
}

// Brackets nest, so in "[a [b] c]" the inner close doesn't end the tag and "c" is dropped too. A
// stray close is removed on its own, joining "one]two", while an open bracket without a close
// drops everything after it. Runs of blanks, including line feeds and the no-break space, shrink
// to one space.
TEST(Transcribe, CleanUpDropsBracketedTagsAndExtraBlanks) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {" hello  [BLANK_AUDIO] world ] again [a [b] c] end ", "hello world again end"},
           {"[BLANK_AUDIO]", ""},
           {"  \n\t ", ""},
           {"one]two", "onetwo"},
           {"keep [open forever", "keep"},
           {"\tline one\nline  two ", "line one line two"},
           {"héllo\u00a0wörld", "héllo wörld"},
       }) {
    EXPECT_EQ(clean_transcript(c.in), c.out) << c.in;
  }
}

// The engine running the stand-in, a Groq stand-in, and the transcriber's surroundings.
struct SttRig {
  TempDir dir;
  EventRecorder events;
  std::filesystem::path model = dir / "ggml-base.en.bin";
  std::filesystem::path requests = dir / "requests";
  std::filesystem::path groq_requests = dir / "groq-requests";
  std::shared_ptr<Engine> engine;
  std::shared_ptr<MicSettings> settings = std::make_shared<MicSettings>();
  std::shared_ptr<Agent> agent = std::make_shared<Agent>();
  std::vector<std::string> replies;
  std::string groq_url = "http://127.0.0.1:1";

  SttRig() {
    write_file(model, "model");
    std::filesystem::create_directories(dir / "whisper-bin");
    std::filesystem::copy_file(fake_whisper_server(), dir / "whisper-bin" / "whisper-server");
    engine = std::make_shared<Engine>(events.emitter(), dir / "whisper-bin",
                                      EngineSettings{.port = free_port(), .lock_port = free_port()});
  }
  // Runs before the members are destroyed, so the server is stopped while its folder still exists.
  ~SttRig() { shutdown_engine(*engine); }

  // The variables matter only while the server is being started, because a child process keeps the
  // environment it was given. A failed ASSERT_TRUE leaves this helper but not the test that called
  // it.
  void start_engine(const std::string& transcript) {
    ScopedEnv text("FAKE_WHISPER_TRANSCRIPT", transcript);
    ScopedEnv saved("FAKE_WHISPER_REQUESTS", requests.string());
    ASSERT_TRUE(ensure_whisper_engine(*engine, model));
  }
  // Provider and key change together under the settings' mutex, so a reader holding it can't see
  // one without the other.
  void provider(const std::string& name, const std::string& key) {
    std::lock_guard g(settings->mutex);
    settings->stt_provider = name;
    settings->groq_api_key = key;
  }
  // The reply callback appends to this rig's list through this, so the rig must outlive the host
  // made from it.
  TranscriberHost host() {
    return {.emit = events.emitter(),
            .engine = engine,
            .settings = settings,
            .agent = agent,
            .start_reply = [this](const std::string& text) { replies.push_back(text); },
            .groq_base_url = groq_url};
  }
  // "event payload" per event other than the engine's phases.
  std::vector<std::string> seen() const {
    // Engine phases are left out because starting the engine emits them too, and the tests would
    // otherwise have to list them.
    std::vector<std::string> out;
    for (const auto& e : events.events())
      if (e.name != "agent://engine-phase") out.push_back(e.name + " " + e.payload.dump());
    return out;
  }
  static std::vector<json> saved(const std::filesystem::path& folder) {
    std::vector<json> out;
    if (!std::filesystem::exists(folder)) return out;
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(folder)) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) out.push_back(json::parse(read_file(f)));
    return out;
  }
  static std::string body_of(const json& request) {
    gsize n = 0;
    guchar* bytes = g_base64_decode(request["body_base64"].get<std::string>().c_str(), &n);
    std::string out(reinterpret_cast<char*>(bytes), n);
    g_free(bytes);
    return out;
  }
};

Utterance half_second_at_48k() { return {std::vector<float>(24000, 0.1f), 48000}; }

TEST(Transcribe, LocalTranscriptGoesToThePageAndToAReply) {
  SttRig rig;
  rig.start_engine(" hello  [BLANK_AUDIO] world ");
  // The transcript is handled on the calling thread, so events and replies can be checked as soon
  // as this returns.
  transcribe_utterance(rig.host(), half_second_at_48k());
  EXPECT_EQ(rig.seen(), (std::vector<std::string>{"agent://stt-final \"hello world\"",
                                                  "agent://state {\"state\":\"thinking\",\"detail\":null}"}));
  EXPECT_EQ(rig.replies, std::vector<std::string>{"hello world"});
  auto requests = SttRig::saved(rig.requests);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/inference");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "multipart/form-data; boundary=----halvexagentFormBoundary7s8d9f");
  EXPECT_EQ(requests[0]["headers"].count("authorization"), 0u);
  std::string body = SttRig::body_of(requests[0]);
  // The expected body is rebuilt from the same utterance, so the check covers resampling, WAV
  // encoding and form order byte for byte.
  std::string wav = encode_wav(resample_to_16k(half_second_at_48k().samples, 48000));
  EXPECT_EQ(body, multipart_body(kLocalBoundary,
                                 {{"response_format", "text"}, {"temperature", "0.0"}, {"language", "en"}}, wav));
}

TEST(Transcribe, SilenceOrATagAloneGoesBackToIdle) {
  SttRig rig;
  rig.start_engine("[BLANK_AUDIO]");
  // The tag cleans up to an empty text, so there is no stt-final event and no reply, just the
  // return to idle.
  transcribe_utterance(rig.host(), {std::vector<float>(1600, 0.0f), 16000});
  EXPECT_EQ(rig.seen(), std::vector<std::string>{"agent://state {\"state\":\"idle\",\"detail\":null}"});
  EXPECT_TRUE(rig.replies.empty());
}

TEST(Transcribe, DirectorRouteTakesTheTextWithoutAReply) {
  SttRig rig;
  rig.start_engine("open two terminals");
  // With this set the page still gets the final text, but no thinking state follows and no reply
  // starts.
  rig.agent->director_route = true;
  transcribe_utterance(rig.host(), {std::vector<float>(1600, 0.1f), 16000});
  EXPECT_EQ(rig.seen(), std::vector<std::string>{"agent://stt-final \"open two terminals\""});
  EXPECT_TRUE(rig.replies.empty());
}

TEST(Transcribe, EngineNotRunningIsReportedAndTheThreadGoesOn) {
  SttRig rig;
  auto channel = std::make_shared<UtteranceChannel>();
  // The utterance is queued and the channel closed beforehand because transcribe_utterances runs
  // on this thread until the channel is used up. Its return shows that the failed utterance didn't
  // stop the loop.
  channel->send({std::vector<float>(160, 0.1f), 16000});
  channel->close();
  transcribe_utterances(rig.host(), channel);
  EXPECT_EQ(rig.seen(),
            (std::vector<std::string>{"agent://state {\"state\":\"error\",\"detail\":\"Engine is not running.\"}",
                                      "agent://error \"Engine is not running.\""}));
}

TEST(Transcribe, LocalErrorStatusIsARequestFailure) {
  SttRig rig;
  // Set before the engine starts, since the server process gets its environment at that point.
  ScopedEnv status("FAKE_WHISPER_STATUS", "500");
  rig.start_engine("x");
  auto text = transcribe_local(*rig.engine, encode_wav({0.1f}), "en");
  ASSERT_FALSE(text);
  // rfind with position 0 tests for a prefix; the rest of the text isn't pinned down here.
  EXPECT_EQ(text.error().rfind("transcription request failed: ", 0), 0u) << text.error();
}

TEST(Transcribe, GroqGetsTheFormAndTheTrimmedKey) {
  SttRig rig;
  std::string requests = (rig.dir / "groq").string();
  GroqStandIn logged(
      {{"FAKE_WHISPER_TRANSCRIPT", "from groq"}, {"FAKE_GROQ_KEY", "k1"}, {"FAKE_WHISPER_REQUESTS", requests}});
  rig.groq_url = logged.url();
  // The blanks around the key must go before the request is made: the header checked below carries
  // exactly "k1".
  rig.provider("groq", " k1 ");
  transcribe_utterance(rig.host(), {std::vector<float>(1600, 0.1f), 16000});
  EXPECT_EQ(rig.replies, std::vector<std::string>{"from groq"});
  auto saved = SttRig::saved(requests);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["path"], "/openai/v1/audio/transcriptions");
  EXPECT_EQ(saved[0]["headers"]["authorization"], "Bearer k1");
  EXPECT_EQ(saved[0]["headers"]["content-type"], "multipart/form-data; boundary=----halvexGroqFormBoundary7s8d9f");
  // Groq's form differs from the local one: it has a boundary of its own, names a model and sends
  // temperature as "0". The utterance is already at 16 kHz, so the expected audio is encoded
  // without resampling.
  EXPECT_EQ(
      SttRig::body_of(saved[0]),
      multipart_body(
          kGroqBoundary,
          {{"model", "whisper-large-v3-turbo"}, {"response_format", "text"}, {"temperature", "0"}, {"language", "en"}},
          encode_wav(std::vector<float>(1600, 0.1f))));
}

TEST(Transcribe, GroqFailureFallsBackToTheLocalEngine) {
  GroqStandIn groq({{"FAKE_GROQ_KEY", "right"}});
  SttRig rig;
  rig.groq_url = groq.url();
  rig.start_engine("local words");
  rig.provider("groq", "wrong");
  // The refused key is reported on stderr only; the user still gets a reply from the local engine.
  std::string err = capture_stderr([&] { transcribe_utterance(rig.host(), {std::vector<float>(1600, 0.1f), 16000}); });
  EXPECT_EQ(err, "[agent] Groq STT failed, using local whisper: Groq returned HTTP 401 (check your API key)\n");
  EXPECT_EQ(rig.replies, std::vector<std::string>{"local words"});
}

TEST(Transcribe, BothFailingReportsBothTexts) {
  GroqStandIn groq({{"FAKE_GROQ_KEY", "right"}});
  SttRig rig;
  rig.groq_url = groq.url();
  // No engine was started in this rig, so the local attempt after Groq's refusal fails too.
  rig.provider("groq", "wrong");
  std::string err = capture_stderr([&] { transcribe_utterance(rig.host(), {std::vector<float>(1600, 0.1f), 16000}); });
  const std::string text =
      "Groq STT failed (Groq returned HTTP 401 (check your API key)); local fallback failed: Engine is not running.";
  // ordered_json keeps state ahead of detail, as in the emitted event; plain json would sort the
  // keys and put detail first.
  EXPECT_EQ(rig.seen(), (std::vector<std::string>{
                            "agent://state " + nlohmann::ordered_json({{"state", "error"}, {"detail", text}}).dump(),
                            "agent://error " + json(text).dump()}));
}

TEST(Transcribe, OnlyExactlyGroqWithAKeyAsksGroq) {
  SttRig rig;
  std::string requests = (rig.dir / "groq").string();
  GroqStandIn groq({{"FAKE_WHISPER_REQUESTS", requests}});
  rig.groq_url = groq.url();
  rig.start_engine("local");
  // One case for each way to miss Groq: a provider name in the wrong case, a key that is blank
  // after trimming, and another provider that happens to have a key.
  for (auto [provider, key] :
       std::vector<std::pair<std::string, std::string>>{{"Groq", "k"}, {"groq", "   "}, {"local", "k"}}) {
    rig.provider(provider, key);
    std::string err = capture_stderr([&] { transcribe_utterance(rig.host(), {std::vector<float>(160, 0.1f), 16000}); });
    // A failed Groq attempt would leave a line on stderr, so empty output shows that Groq wasn't
    // tried first.
    EXPECT_EQ(err, "") << provider;
  }
  EXPECT_TRUE(SttRig::saved(requests).empty());
  EXPECT_EQ(rig.replies.size(), 3u);
}

TEST(Transcribe, TheKeyNeverTravelsInTheClearOrAsExtraHeaders) {
  auto plain = transcribe_groq("http://api.example.com", "wav", "en", "k");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "Groq request failed: the service address must use https");
  // A line break inside a header value would begin a new header, so such a key is refused before
  // it is sent.
  auto injected = transcribe_groq("http://127.0.0.1:1", "wav", "en", "k\r\nX-Evil: 1");
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error(), "Groq request failed: the API key contains control characters");
  // The error text must not repeat the key, because errors are shown on the page and written to
  // stderr.
  EXPECT_EQ(injected.error().find("k\r\n"), std::string::npos);
}

}  // namespace
