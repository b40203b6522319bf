#pragma once
// The neural voice's voices pack: an NPZ archive (a ZIP of NPY arrays, entries stored or
// deflated, with or without ZIP64 extra fields) holding one 32-bit float array per voice.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/result.h"

namespace halvex::agent {

struct FloatArray {
  std::vector<size_t> shape;
  std::vector<float> values;  // C order
};

// Reads an NPY file's bytes: format versions 1 to 3, little-endian 32-bit floats ("<f4"), C
// order; the shape's product must match the data exactly.
Result<FloatArray> parse_npy(std::string_view bytes);

// The sub-array at `index` of the first axis, flattened; an error when the first axis is too short.
Result<std::vector<float>> style_row(const FloatArray& array, size_t index);

// The voice's array from the pack at `path`. Errors: "couldn't open voices pack: {}",
// "voices pack isn't a valid npz: {}", "couldn't read voices pack: {}", "voice '{}' isn't in the
// pack", "couldn't load voice '{}': {}".
Result<FloatArray> read_voice(const std::filesystem::path& path, const std::string& voice);

}  // namespace halvex::agent
