#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace halvex {

// Bytes from the kernel's random source (getrandom); an error when it cannot deliver.
Result<std::vector<uint8_t>> os_random_bytes(size_t count);

// URL-safe Base64 without padding ("-" and "_" for the last two symbols).
std::string base64url_encode(const uint8_t* data, size_t size);
std::string base64_encode(const uint8_t* data, size_t size);

}  // namespace halvex
