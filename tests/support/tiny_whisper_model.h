#pragma once
// A speech model in whisper.cpp's ggml file format, small enough to write in a test: the
// English-only vocabulary size that the engine expects, a 16-wide state, one encoder and one
// decoder layer, and seeded random weights. It transcribes nothing sensible, but the real
// `whisper-server` loads it and answers requests with it in well under a second.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvex::testing {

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

  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  auto put_i32 = [&](int32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  auto put_u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> weight(-0.1f, 0.1f);
  auto put_floats = [&](size_t count, bool random_values, float fixed) {
    std::vector<float> values(count, fixed);
    if (random_values)
      for (auto& v : values) v = weight(random);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(float)));
  };
  // Half precision by truncation; the weights here are far from the limits of its range.
  auto put_halves = [&](size_t count) {
    std::vector<uint16_t> values(count);
    for (auto& h : values) {
      float f = weight(random);
      uint32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
      int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xff) - 127 + 15;
      h = exponent <= 0 ? sign : static_cast<uint16_t>(sign | (exponent << 10) | ((bits & 0x7fffff) >> 13));
    }
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(uint16_t)));
  };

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

  // A few plain words (the engine looks up the blank one); it names the remaining tokens itself.
  const std::vector<std::string> words = {"hello", " world", " halvex", " speech", " test", ".", " "};
  put_i32(static_cast<int32_t>(words.size()));
  for (const auto& w : words) {
    put_u32(static_cast<uint32_t>(w.size()));
    out.write(w.data(), static_cast<std::streamsize>(w.size()));
  }

  // Tensors: dims (fastest first), name, data. Norm weights are ones, biases zeros; matrices
  // and convolution kernels random in half precision.
  enum class Fill { Random, Ones, Zeros, RandomHalf };
  auto tensor = [&](const std::string& name, std::vector<int32_t> dims, Fill fill) {
    put_i32(static_cast<int32_t>(dims.size()));
    put_i32(static_cast<int32_t>(name.size()));
    put_i32(fill == Fill::RandomHalf ? kFloat16 : kFloat32);
    size_t count = 1;
    for (int32_t d : dims) {
      put_i32(d);
      count *= static_cast<size_t>(d);
    }
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    if (fill == Fill::RandomHalf)
      put_halves(count);
    else
      put_floats(count, fill == Fill::Random, fill == Fill::Ones ? 1.0f : 0.0f);
  };
  auto attention = [&](const std::string& prefix) {
    tensor(prefix + ".query.weight", {kState, kState}, Fill::RandomHalf);
    tensor(prefix + ".query.bias", {kState}, Fill::Zeros);
    tensor(prefix + ".key.weight", {kState, kState}, Fill::RandomHalf);
    tensor(prefix + ".value.weight", {kState, kState}, Fill::RandomHalf);
    tensor(prefix + ".value.bias", {kState}, Fill::Zeros);
    tensor(prefix + ".out.weight", {kState, kState}, Fill::RandomHalf);
    tensor(prefix + ".out.bias", {kState}, Fill::Zeros);
  };
  auto block = [&](const std::string& prefix, bool cross) {
    tensor(prefix + ".mlp_ln.weight", {kState}, Fill::Ones);
    tensor(prefix + ".mlp_ln.bias", {kState}, Fill::Zeros);
    tensor(prefix + ".mlp.0.weight", {kState, 4 * kState}, Fill::RandomHalf);
    tensor(prefix + ".mlp.0.bias", {4 * kState}, Fill::Zeros);
    tensor(prefix + ".mlp.2.weight", {4 * kState, kState}, Fill::RandomHalf);
    tensor(prefix + ".mlp.2.bias", {kState}, Fill::Zeros);
    tensor(prefix + ".attn_ln.weight", {kState}, Fill::Ones);
    tensor(prefix + ".attn_ln.bias", {kState}, Fill::Zeros);
    attention(prefix + ".attn");
    if (cross) {
      tensor(prefix + ".cross_attn_ln.weight", {kState}, Fill::Ones);
      tensor(prefix + ".cross_attn_ln.bias", {kState}, Fill::Zeros);
      attention(prefix + ".cross_attn");
    }
  };

  tensor("encoder.positional_embedding", {kState, kAudioCtx}, Fill::Random);
  tensor("encoder.conv1.weight", {3, kMels, kState}, Fill::RandomHalf);
  tensor("encoder.conv1.bias", {1, kState}, Fill::Zeros);
  tensor("encoder.conv2.weight", {3, kState, kState}, Fill::RandomHalf);
  tensor("encoder.conv2.bias", {1, kState}, Fill::Zeros);
  tensor("encoder.ln_post.weight", {kState}, Fill::Ones);
  tensor("encoder.ln_post.bias", {kState}, Fill::Zeros);
  block("encoder.blocks.0", false);
  tensor("decoder.positional_embedding", {kState, kTextCtx}, Fill::Random);
  tensor("decoder.token_embedding.weight", {kState, kVocab}, Fill::RandomHalf);
  tensor("decoder.ln.weight", {kState}, Fill::Ones);
  tensor("decoder.ln.bias", {kState}, Fill::Zeros);
  block("decoder.blocks.0", true);
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace halvex::testing
