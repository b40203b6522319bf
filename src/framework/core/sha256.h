#pragma once
// SHA-256, the one digest downloads are checked with (libsodium underneath).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/result.h"

namespace halvex {

// A digest fed piece by piece, e.g. while a download streams in.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // Lower-case hexadecimal; the digest is finished after this.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal SHA-256 of a file. Errors: "couldn't open for hashing: {}",
// "hash read error: {}".
Result<std::string> sha256_file(const std::filesystem::path& path);

// Whether `actual` equals one of `accepted` (hexadecimal, compared without regard to case).
bool digest_accepted(const std::vector<std::string>& accepted, std::string_view actual);

}  // namespace halvex
