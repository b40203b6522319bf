/*
 * Turns text into audio samples with a neural voice. An espeak-ng process converts the text to
 * phonemes, a fixed table maps these to token ids, and an ONNX model receives the ids with a style
 * vector and a speed. The model session and the voice styles are loaded on first need and kept,
 * each behind its own mutex, until unload drops them; the next synthesis then loads them again.
 * Failures along the way come back as error texts.
 */
#include "agent/speech/kokoro.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "agent/models.h"
#include "framework/core/process.h"
#include "framework/core/text.h"

namespace halvex::agent {
namespace {

// Decodes valid UTF-8 (as utf8_lossy leaves it) into code points.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length. Bytes C9 99 start with C9, so n is 2: C9 & 1F is 9, and 9 <<
    // 6 | 19 (hex) gives U+0259. A stray continuation byte would be misread as a lead byte, which
    // is why the input must be valid UTF-8.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > text.size()) break;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string exit_code_text(const RunOutput& out) {
  return out.exit_code ? "Some(" + std::to_string(*out.exit_code) + ")" : "None";
}

}  // namespace

// The ids are the model's own input values and have gaps, so they can't be derived from an entry's
// position; changing one feeds the model a different symbol.
const std::map<char32_t, int64_t>& phoneme_table() {
  static const std::map<char32_t, int64_t> table = {
      {0x0024, 0},   {0x003B, 1},   {0x003A, 2},   {0x002C, 3},   {0x002E, 4},   {0x0021, 5},   {0x003F, 6},
      {0x2014, 9},   {0x2026, 10},  {0x0022, 11},  {0x0028, 12},  {0x0029, 13},  {0x201C, 14},  {0x201D, 15},
      {0x0020, 16},  {0x0303, 17},  {0x02A3, 18},  {0x02A5, 19},  {0x02A6, 20},  {0x02A8, 21},  {0x1D5D, 22},
      {0xAB67, 23},  {0x0041, 24},  {0x0049, 25},  {0x004F, 31},  {0x0051, 33},  {0x0053, 35},  {0x0054, 36},
      {0x0057, 39},  {0x0059, 41},  {0x1D4A, 42},  {0x0061, 43},  {0x0062, 44},  {0x0063, 45},  {0x0064, 46},
      {0x0065, 47},  {0x0066, 48},  {0x0068, 50},  {0x0069, 51},  {0x006A, 52},  {0x006B, 53},  {0x006C, 54},
      {0x006D, 55},  {0x006E, 56},  {0x006F, 57},  {0x0070, 58},  {0x0071, 59},  {0x0072, 60},  {0x0073, 61},
      {0x0074, 62},  {0x0075, 63},  {0x0076, 64},  {0x0077, 65},  {0x0078, 66},  {0x0079, 67},  {0x007A, 68},
      {0x0251, 69},  {0x0250, 70},  {0x0252, 71},  {0x00E6, 72},  {0x03B2, 75},  {0x0254, 76},  {0x0255, 77},
      {0x00E7, 78},  {0x0256, 80},  {0x00F0, 81},  {0x02A4, 82},  {0x0259, 83},  {0x025A, 85},  {0x025B, 86},
      {0x025C, 87},  {0x025F, 90},  {0x0261, 92},  {0x0265, 99},  {0x0268, 101}, {0x026A, 102}, {0x029D, 103},
      {0x026F, 110}, {0x0270, 111}, {0x014B, 112}, {0x0273, 113}, {0x0272, 114}, {0x0274, 115}, {0x00F8, 116},
      {0x0278, 118}, {0x03B8, 119}, {0x0153, 120}, {0x0279, 123}, {0x027E, 125}, {0x027B, 126}, {0x0281, 128},
      {0x027D, 129}, {0x0282, 130}, {0x0283, 131}, {0x0288, 132}, {0x02A7, 133}, {0x028A, 135}, {0x028B, 136},
      {0x028C, 138}, {0x0263, 139}, {0x0264, 140}, {0x03C7, 142}, {0x028E, 143}, {0x0292, 147}, {0x0294, 148},
      {0x02C8, 156}, {0x02CC, 157}, {0x02D0, 158}, {0x02B0, 162}, {0x02B2, 164}, {0x2193, 169}, {0x2192, 171},
      {0x2197, 172}, {0x2198, 173}, {0x1D7B, 177},
  };
  return table;
}

// Code points without an entry are dropped silently. "hə1" gives 50 and 83, as the digit isn't in
// the table. The result can therefore be empty even for non-empty input.
std::vector<int64_t> phoneme_ids(std::string_view ipa) {
  const auto& table = phoneme_table();
  std::vector<int64_t> ids;
  for (char32_t cp : code_points(ipa))
    if (auto it = table.find(cp); it != table.end()) ids.push_back(it->second);
  return ids;
}

// Only the first letter counts; an empty voice name also gets "en-us".
std::string_view voice_language(std::string_view voice) { return voice.starts_with('b') ? "en-gb" : "en-us"; }

float clamp_speed(float speed) {
  // NaN needs its own test because its comparisons are all false and clamp would hand it back
  // unchanged. Otherwise 3.0 becomes 2.0 and 0.1 becomes 0.5.
  if (std::isnan(speed)) return 1.0f;
  return std::clamp(speed, 0.5f, 2.0f);
}

bool KokoroVoice::available() const { return kokoro_model_files(paths_.app_data_dir); }

// Prefers the program in the configured directory, with its data path set to match, and otherwise
// starts espeak-ng by its bare name.
Result<std::string> KokoroVoice::phonemize(const std::string& text, const std::string& voice) const {
  std::filesystem::path exe = std::filesystem::path(paths_.espeak_dir) / "espeak-ng";
  std::error_code ec;
  const bool bundled = std::filesystem::exists(exe, ec);
  SpawnOptions options;
  std::string language(voice_language(voice));
  if (bundled)
    options.argv = {exe.string(), "--path=" + paths_.espeak_dir, "-q", "--ipa", "-v", language};
  else
    options.argv = {"espeak-ng", "-q", "--ipa", "-v", language};
  options.stdin_mode = Stdio::Pipe;
  // A phonemizer that hangs must not hold the reply forever: the OS voice takes over.
  auto out = run_process(options, {.timeout = std::chrono::seconds(30), .stdin_data = text});
  if (!out) return fail("couldn't start espeak-ng phonemizer (" + exe.string() + "): " + out.error());
  if (out->timed_out) return fail("espeak-ng failed: no answer within 30 seconds");
  std::string joined;
  std::string output = utf8_lossy(out->out);
  size_t start = 0;
  // Joins the non-blank output lines with single spaces, so "a", an empty line and " b" become "a
  // b". Start may equal the size after a final newline; that last, empty line ends the loop.
  while (start <= output.size()) {
    size_t nl = output.find('\n', start);
    std::string_view line =
        std::string_view(output).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    line = trim_white_space(line);
    if (!line.empty()) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(line);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The exit code alone doesn't fail the call: phonemes that were printed are used. It appears in
  // the message only when nothing came out.
  if (joined.empty())
    return fail("espeak-ng produced no phonemes (exe=" + exe.string() + ", bundled=" + (bundled ? "true" : "false") +
                ", code=" + exit_code_text(*out) + ", stderr=" + std::string(trim_white_space(utf8_lossy(out->err))) +
                ")");
  return joined;
}

Result<void> KokoroVoice::load_session() {
  // Held for the whole load, so a second caller waits and then finds the session ready instead of
  // loading the model twice.
  std::lock_guard g(session_mutex_);
  if (session_) return {};
  auto dir = kokoro_dir(paths_.app_data_dir);
  if (!dir) return fail(dir.error());
  std::filesystem::path model = *dir / kKokoroModelFile;
  std::error_code ec;
  if (!std::filesystem::exists(model, ec)) return fail("the neural voice model isn't downloaded yet");
  auto loaded = load_ort_model(paths_.runtime_library, model);
  if (!loaded) return fail(loaded.error());
  session_ = std::move(*loaded);
  // Counts completed loads; calls that find a session in place don't add to it.
  ++session_loads_;
  return {};
}

Result<std::shared_ptr<const FloatArray>> KokoroVoice::load_voice_style(const std::string& voice) {
  {
    std::lock_guard g(cache_mutex_);
    if (auto it = styles_.find(voice); it != styles_.end()) return it->second;
  }
  auto dir = kokoro_dir(paths_.app_data_dir);
  if (!dir) return fail(dir.error());
  auto array = read_voice(*dir / kKokoroVoicesFile, voice);
  if (!array) return fail(array.error());
  auto shared = std::make_shared<const FloatArray>(std::move(*array));
  // The file is read without the lock, so a slow read doesn't hold up lookups of other voices. Two
  // callers may both read the same voice, in which case the later one replaces the entry and the
  // earlier array lives on with its holder.
  std::lock_guard g(cache_mutex_);
  styles_[voice] = shared;
  return std::shared_ptr<const FloatArray>(shared);
}

// Loads ahead of the first synthesis to shorten its wait. Errors are dropped here because
// synthesize tries the same loads again and reports them.
void KokoroVoice::warm_up(const std::string& voice) {
  if (!available()) return;
  if (load_session()) (void)load_voice_style(voice);
}

void KokoroVoice::unload() {
  {
    // Waits for a running synthesis, which holds this mutex throughout. The two mutexes are taken
    // one after the other, never nested, so no lock order has to be kept.
    std::lock_guard g(session_mutex_);
    session_.reset();
  }
  std::lock_guard g(cache_mutex_);
  styles_.clear();
}

Result<SynthesizedSpeech> KokoroVoice::synthesize(const std::string& text, const std::string& voice, float speed) {
  auto ipa = phonemize(text, voice);
  if (!ipa) return fail(ipa.error());
  std::vector<int64_t> ids = phoneme_ids(*ipa);
  if (ids.empty()) return fail("nothing to speak after phonemization");
  std::vector<int64_t> tokens;
  tokens.reserve(ids.size() + 2);
  // The ids are enclosed in a 0 at each end: 50 and 83 become 0, 50, 83, 0, which is sent with
  // shape 1 by 4.
  tokens.push_back(0);
  tokens.insert(tokens.end(), ids.begin(), ids.end());
  tokens.push_back(0);

  auto styles = load_voice_style(voice);
  if (!styles) return fail(styles.error());
  // The row follows the number of ids without the two added zeros, capped at the last permitted
  // row. Two ids ask for row 2.
  auto row = style_row(**styles, std::min(ids.size(), kMaxStyleRow));
  if (!row) return fail("couldn't load voice '" + voice + "': " + row.error());
  // The style tensor below declares 256 values, so a row of another length must not reach it.
  if (row->size() != 256) return fail("unexpected style vector length " + std::to_string(row->size()));
  float clamped = clamp_speed(speed);

  if (auto loaded = load_session(); !loaded) return fail(loaded.error());
  std::lock_guard g(session_mutex_);
  // load_session releases the mutex before it is taken again here, and an unload in between can
  // have removed the session.
  if (!session_) return fail("session not loaded");
  const auto& inputs = session_->inputs();
  const auto& outputs = session_->outputs();
  // Models differ in the name of their token input, so the loaded model's own list decides.
  std::string token_input =
      std::find(inputs.begin(), inputs.end(), "input_ids") != inputs.end() ? "input_ids" : "tokens";
  if (outputs.empty()) return fail("reading audio output: the model has no output");
  // The first output is the fallback; one with a recognised name is preferred wherever it stands.
  std::string output = outputs.front();
  for (const auto& name : outputs)
    if (name == "audio" || name == "waveforms") {
      output = name;
      break;
    }
  // The inputs are passed as raw pointers with sizes in bytes, so tokens, row and clamped must
  // stay alive and unchanged until run returns.
  auto result = session_->run(
      {
          {token_input,
           OrtInput::Type::Int64,
           tokens.data(),
           tokens.size() * sizeof(int64_t),
           {1, static_cast<int64_t>(tokens.size())}},
          {"style", OrtInput::Type::Float, row->data(), row->size() * sizeof(float), {1, 256}},
          {"speed", OrtInput::Type::Float, &clamped, sizeof(float), {1}},
      },
      output);
  if (auto* samples = std::get_if<std::vector<float>>(&result))
    return SynthesizedSpeech{std::move(*samples), kKokoroSampleRate};
  const auto& error = std::get<OrtModel::RunError>(result);
  // The error is worded by the step that failed. Any tensor other than style and speed is the
  // token tensor, whichever name it was given.
  switch (error.step) {
    case OrtModel::RunError::Step::Tensor:
      if (error.input == "style") return fail("style tensor: " + error.message);
      if (error.input == "speed") return fail("speed tensor: " + error.message);
      return fail("token tensor: " + error.message);
    case OrtModel::RunError::Step::Run: return fail("speech synthesis failed: " + error.message);
    case OrtModel::RunError::Step::Output: break;
  }
  return fail("reading audio output: " + error.message);
}

}  // namespace halvex::agent
