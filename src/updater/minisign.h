#pragma once
// Signatures in the minisign format, checked with libsodium. The public key setting is the Base64
// of a minisign public-key file; a package's signature is the Base64 of its ".minisig" file. Every
// doubt fails: an undecodable key or signature, an unknown algorithm, another key's id, a
// signature that does not match the package, or a trusted comment that does not match its global
// signature.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace halvex::updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// Reads the Base64 of a public-key file ("untrusted comment: …" line, then the key line).
Result<PublicKey> parse_public_key(std::string_view base64_file);

// Checks `signature_base64` (the Base64 of a ".minisig" file) over `message`; answers the trusted
// comment on success.
Result<std::string> verify_signature(const PublicKey& key, std::string_view signature_base64, std::string_view message);

}  // namespace halvex::updater
