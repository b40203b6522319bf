/*
 * Decodes minisign keys and signatures and checks a message against them. Both inputs are wrapped
 * twice: the outer Base64 gives a small text file, whose lines hold further Base64 with the binary
 * fields at fixed offsets. A key has to be parsed first, and its id then selects which signatures
 * are considered at all. Verification answers the trusted comment only after both the message
 * signature and the comment's own signature hold.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace halvex::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Strict standard Base64 (padding required, nothing else around it); nullopt when it is not.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  // Four characters give at most three bytes, and the extra three cover the rounding down. A
  // 56-character key line gets 45 bytes of room and fills 42 of them.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // libsodium stops quietly at the first character it does not take.
  if (end != text.data() + text.size()) return std::nullopt;
  // Drops the spare room, so callers can test the exact decoded size.
  out.resize(length);
  return out;
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A line end at the very end adds no empty line, while one in the middle is kept: "a\n" gives
  // one line, "a\n\nb" gives three.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool sodium_ready() {
  // Runs once, on first use. sodium_init answers 1 when the library was already initialised, so
  // only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  if (!sodium_ready()) return fail("the signature library could not start");
  auto file = decode_base64(base64_file);
  if (!file) return fail("the public key is not valid Base64");
  std::string text(file->begin(), file->end());
  // The lines are views into the text above, which has to outlive them.
  auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail("the public key is not a minisign key");
  auto raw = decode_base64(lines[1]);
  // The 42 bytes are a 2-byte algorithm mark, the 8-byte key id and the 32-byte Ed25519 key; the
  // copies below rely on this size check.
  if (!raw || raw->size() != 42 || std::memcmp(raw->data(), "Ed", 2) != 0)
    return fail("the public key is not a minisign key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<std::string> verify_signature(const PublicKey& key, std::string_view signature_base64,
                                     std::string_view message) {
  if (!sodium_ready()) return fail("the signature library could not start");
  if (signature_base64.empty()) return fail("the update has no signature");
  auto file = decode_base64(signature_base64);
  if (!file) return fail("the signature is not valid Base64");
  std::string text(file->begin(), file->end());
  auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("the signature is not a minisign signature");
  auto sig = decode_base64(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!sig || sig->size() != 74) return fail("the signature is not a minisign signature");
  bool prehashed;
  // "ED" signs a BLAKE2b-512 digest of the message, "Ed" the message itself. The two differ only
  // in case, and the mark decides which bytes are verified below.
  if (std::memcmp(sig->data(), "ED", 2) == 0) {
    prehashed = true;
  } else if (std::memcmp(sig->data(), "Ed", 2) == 0) {
    prehashed = false;
  } else {
    return fail("the signature uses an unknown algorithm");
  }
  // The id only gives a clearer error for a wrong key; a matching id proves nothing until the
  // signature is verified.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return fail("the update was signed with another key");
  const uint8_t* signature = sig->data() + 10;

  int verified;
  if (prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                       nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                                           key.key.data());
  }
  if (verified != 0) return fail("the signature does not match the update");

  // The trusted comment is bound to the signature by a second signature over both.
  std::string_view comment = lines[2].substr(kTrusted.size());
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the signature's trusted comment is not signed");
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // "trusted comment: " prefix, so a comment taken from another signature fails here.
  std::vector<uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
    return fail("the signature's trusted comment does not match");
  return std::string(comment);
}

}  // namespace halvex::updater
