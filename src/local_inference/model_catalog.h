#pragma once
// A model server's catalog: which model ids it offers, their status words and context windows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"
#include "local_inference/http_exchange.h"

namespace halvex::local_inference {

struct ModelCatalogEntry {
  std::string id;      // exactly as the server lists it
  std::string status;  // "failed", the server's own status word (may be empty), else "available"
  std::optional<uint64_t> context;
};

struct ModelCatalog {
  std::optional<uint64_t> context;  // the single entry's context when there is exactly one
  std::vector<std::string> ids;
  std::vector<ModelCatalogEntry> entries;  // never empty
};

// The blocking client's limits for a catalog read; a test may shorten them.
struct CatalogTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds read{15000};
};

// Catalog bodies larger than this are refused rather than read into memory.
inline constexpr size_t kCatalogBodyCap = size_t{16} << 20;

// GET "{base}/v1/models" (the endpoint is normalised here) and the accepted entries in server
// order. Blocking; run it off the main thread.
Result<ModelCatalog> fetch_model_catalog(const std::string& endpoint, const std::string& token,
                                         const CatalogTimeouts& timeouts = {});

// The catalog as it is read from a `data` array (elements without a string id are skipped).
Result<ModelCatalog> catalog_from_json(const nlohmann::json& document);

}  // namespace halvex::local_inference
