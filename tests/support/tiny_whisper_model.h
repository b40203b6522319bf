#pragma once
// A speech model in whisper.cpp's ggml file format, small enough to write in a test: the
// English-only vocabulary that the engine expects, a 16-wide state, one encoder and one decoder
// layer. The encoder's weights are seeded random numbers; the decoder is wired so that, whatever
// it hears, it writes one segment holding the word "hello" (tiny_whisper_model_word):
//   - the decoder layer adds nothing to its input (its output projections are zeros), so the state
//     at each position is the token's embedding plus the position's embedding;
//   - positions 0 to 3 each point along their own axis, and the token to write at that position
//     points along the same axis in the shared embedding table: first the timestamp 0.00, then
//     the word, then the timestamp 1.00, then the end of the text.
// The real `whisper-server` loads it and answers with it in well under a second.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvex::testing {

inline constexpr const char* tiny_whisper_model_word = "hello";

inline void write_tiny_whisper_model(const std::filesystem::path& path) {
  constexpr int32_t kVocab = 51864;  // English-only: the special tokens sit where the engine expects them
  constexpr int32_t kAudioCtx = 1500;
  constexpr int32_t kState = 16;
  constexpr int32_t kHeads = 2;
  constexpr int32_t kTextCtx = 64;  // at most 32 tokens per window
  constexpr int32_t kMels = 80;
  constexpr int32_t kFftBins = 201;  // 1 + 400 / 2
  constexpr int32_t kFloat32 = 0;
  constexpr int32_t kFloat16 = 1;  // the file's type: matrices and kernels in half precision, as in released models
  // The English-only vocabulary's special tokens.
  constexpr int32_t kEndOfText = 50256;
  constexpr int32_t kFirstTimestamp = 50363;  // 0.00 s; each further one is 20 ms later
  constexpr int32_t kWordToken = 0;           // the first entry of the vocabulary below

  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  auto put_i32 = [&](int32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  auto put_u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> weight(-0.1f, 0.1f);

  put_u32(0x67676d6c);  // "ggml"
  // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
  // n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype
  for (int32_t v : {kVocab, kAudioCtx, kState, kHeads, 1, kTextCtx, kState, kHeads, 1, kMels, kFloat16}) put_i32(v);

  // Mel filter bank: small non-negative weights.
  put_i32(kMels);
  put_i32(kFftBins);
  {
    std::uniform_real_distribution<float> filter(0.0f, 0.01f);
    std::vector<float> bank(static_cast<size_t>(kMels) * kFftBins);
    for (auto& v : bank) v = filter(random);
    out.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size() * sizeof(float)));
  }

  // The word first, then a few more (the engine looks up the blank one); it names the remaining
  // tokens itself.
  const std::vector<std::string> words = {tiny_whisper_model_word, " world", " speech", ".", " "};
  put_i32(static_cast<int32_t>(words.size()));
  for (const auto& w : words) {
    put_u32(static_cast<uint32_t>(w.size()));
    out.write(w.data(), static_cast<std::streamsize>(w.size()));
  }

  // Tensors: dims (fastest first), name, data. `rows` replaces whole rows (of dims[0] values).
  enum class Fill { Random, Ones, Zeros };
  auto tensor = [&](const std::string& name, std::vector<int32_t> dims, Fill fill, bool half,
                    const std::map<int32_t, std::vector<float>>& rows = {}) {
    put_i32(static_cast<int32_t>(dims.size()));
    put_i32(static_cast<int32_t>(name.size()));
    put_i32(half ? kFloat16 : kFloat32);
    size_t count = 1;
    for (int32_t d : dims) {
      put_i32(d);
      count *= static_cast<size_t>(d);
    }
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    std::vector<float> values(count, fill == Fill::Ones ? 1.0f : 0.0f);
    if (fill == Fill::Random)
      for (auto& v : values) v = weight(random);
    for (const auto& [row, row_values] : rows)
      std::copy(row_values.begin(), row_values.end(), values.begin() + static_cast<std::ptrdiff_t>(row) * dims[0]);
    if (!half) {
      out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(count * sizeof(float)));
      return;
    }
    // Half precision by truncation; the values here are far from the limits of its range.
    std::vector<uint16_t> halves(count);
    for (size_t i = 0; i < count; ++i) {
      uint32_t bits = 0;
      std::memcpy(&bits, &values[i], sizeof bits);
      auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
      int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xff) - 127 + 15;
      halves[i] = exponent <= 0 ? sign : static_cast<uint16_t>(sign | (exponent << 10) | ((bits & 0x7fffff) >> 13));
    }
    out.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(count * sizeof(uint16_t)));
  };
  // The decoder's output projections are zeros: its layer leaves the state as it came in.
  auto attention = [&](const std::string& prefix, bool silent) {
    tensor(prefix + ".query.weight", {kState, kState}, Fill::Random, true);
    tensor(prefix + ".query.bias", {kState}, Fill::Zeros, false);
    tensor(prefix + ".key.weight", {kState, kState}, Fill::Random, true);
    tensor(prefix + ".value.weight", {kState, kState}, Fill::Random, true);
    tensor(prefix + ".value.bias", {kState}, Fill::Zeros, false);
    tensor(prefix + ".out.weight", {kState, kState}, silent ? Fill::Zeros : Fill::Random, true);
    tensor(prefix + ".out.bias", {kState}, Fill::Zeros, false);
  };
  auto block = [&](const std::string& prefix, bool decoder) {
    tensor(prefix + ".mlp_ln.weight", {kState}, Fill::Ones, false);
    tensor(prefix + ".mlp_ln.bias", {kState}, Fill::Zeros, false);
    tensor(prefix + ".mlp.0.weight", {kState, 4 * kState}, Fill::Random, true);
    tensor(prefix + ".mlp.0.bias", {4 * kState}, Fill::Zeros, false);
    tensor(prefix + ".mlp.2.weight", {4 * kState, kState}, decoder ? Fill::Zeros : Fill::Random, true);
    tensor(prefix + ".mlp.2.bias", {kState}, Fill::Zeros, false);
    tensor(prefix + ".attn_ln.weight", {kState}, Fill::Ones, false);
    tensor(prefix + ".attn_ln.bias", {kState}, Fill::Zeros, false);
    attention(prefix + ".attn", decoder);
    if (decoder) {
      tensor(prefix + ".cross_attn_ln.weight", {kState}, Fill::Ones, false);
      tensor(prefix + ".cross_attn_ln.bias", {kState}, Fill::Zeros, false);
      attention(prefix + ".cross_attn", true);
    }
  };
  auto axis = [&](int32_t index, float length) {
    std::vector<float> v(kState, 0.0f);
    v[static_cast<size_t>(index)] = length;
    return v;
  };

  tensor("encoder.positional_embedding", {kState, kAudioCtx}, Fill::Random, false);
  tensor("encoder.conv1.weight", {3, kMels, kState}, Fill::Random, true);
  tensor("encoder.conv1.bias", {1, kState}, Fill::Zeros, false);
  tensor("encoder.conv2.weight", {3, kState, kState}, Fill::Random, true);
  tensor("encoder.conv2.bias", {1, kState}, Fill::Zeros, false);
  tensor("encoder.ln_post.weight", {kState}, Fill::Ones, false);
  tensor("encoder.ln_post.bias", {kState}, Fill::Zeros, false);
  block("encoder.blocks.0", false);
  // Position p points along axis p, strongly enough to outweigh the token fed in there.
  tensor("decoder.positional_embedding", {kState, kTextCtx}, Fill::Random, false,
         {{0, axis(0, 8)}, {1, axis(1, 8)}, {2, axis(2, 8)}, {3, axis(3, 8)}});
  // The token written after position p points along axis p.
  tensor("decoder.token_embedding.weight", {kState, kVocab}, Fill::Random, true,
         {{kFirstTimestamp, axis(0, 4)},
          {kWordToken, axis(1, 4)},
          {kFirstTimestamp + 50, axis(2, 4)},
          {kEndOfText, axis(3, 4)}});
  tensor("decoder.ln.weight", {kState}, Fill::Ones, false);
  tensor("decoder.ln.bias", {kState}, Fill::Zeros, false);
  block("decoder.blocks.0", true);
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace halvex::testing
