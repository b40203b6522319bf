#pragma once
// The Kokoro neural voice: English text becomes IPA phonemes through `espeak-ng`, the phonemes
// Kokoro token ids, and the model (run in-process on ONNX Runtime, on the CPU) turns them and the
// voice's style vector into 24 kHz mono samples. The model and each voice's styles are loaded
// once and kept until the voice is unloaded.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agent/speech/neural_voice.h"
#include "agent/speech/onnx_runtime.h"
#include "agent/speech/voice_pack.h"
#include "framework/core/result.h"

namespace halvex::agent {

inline constexpr uint32_t kKokoroSampleRate = 24000;
// The style table has a row per token count up to this one.
inline constexpr size_t kMaxStyleRow = 509;

// The published Kokoro v1.0 vocabulary: phoneme character to token id; "$" (0) pads.
const std::map<char32_t, int64_t>& phoneme_table();

// Token ids of the characters of `ipa` that are in the vocabulary; the rest are skipped.
std::vector<int64_t> phoneme_ids(std::string_view ipa);

// "en-gb" for voice ids beginning with "b" (the British voices), else "en-us".
std::string_view voice_language(std::string_view voice);

// Speeds outside 0.5..2.0 are brought to the nearer end.
float clamp_speed(float speed);

struct KokoroPaths {
  std::filesystem::path app_data_dir;  // the model files live in its models/kokoro folder
  std::string espeak_dir;              // the bundled `espeak-ng` folder (may lack the program)
  std::filesystem::path runtime_library;
};

class KokoroVoice : public NeuralVoice {
 public:
  explicit KokoroVoice(KokoroPaths paths) : paths_(std::move(paths)) {}

  bool available() const override;
  // synthesize_kokoro: the text is trimmed and not empty.
  Result<SynthesizedSpeech> synthesize(const std::string& text, const std::string& voice, float speed) override;

  // The text's phonemes from `espeak-ng`, joined into one line.
  Result<std::string> phonemize(const std::string& text, const std::string& voice) const;
  // Loads the model unless it is loaded.
  Result<void> load_session();
  // The voice's whole style array, from the cache or the pack.
  Result<std::shared_ptr<const FloatArray>> load_voice_style(const std::string& voice);
  // Loads the model and the voice ahead of the first reply; errors are dropped.
  void warm_up(const std::string& voice);
  // Releases the model (after a running synthesis) and forgets the voices.
  void unload();
  // How many times the model has been loaded.
  int session_loads() const { return session_loads_.load(); }

 private:
  KokoroPaths paths_;
  std::mutex session_mutex_;
  std::unique_ptr<OrtModel> session_;
  std::mutex cache_mutex_;
  std::map<std::string, std::shared_ptr<const FloatArray>> styles_;
  std::atomic<int> session_loads_{0};
};

}  // namespace halvex::agent
