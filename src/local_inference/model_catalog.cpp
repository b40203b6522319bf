/*
 * Fetches a server's model list and reduces it to ids, status words and context sizes.
 * fetch_model_catalog() normalises the address, runs one GET and passes the parsed reply to
 * catalog_from_json(), which can also be used alone on a document already at hand. Elements
 * without a usable id are dropped one by one, but a list that leaves no entry is an error, so a
 * successful catalog has at least one.
 */
#include "local_inference/model_catalog.h"

#include "local_inference/server_address.h"

namespace halvex::local_inference {
namespace {

std::optional<ModelCatalogEntry> entry_from_json(const json& element) {
  if (!element.is_object()) return std::nullopt;
  auto id = element.find("id");
  if (id == element.end() || !id->is_string()) return std::nullopt;
  ModelCatalogEntry entry;
  entry.id = id->get<std::string>();

  // contains() is asked before at() because at() throws when the path is missing; the status and
  // meta parts are optional.
  static const json::json_pointer kFailed("/status/failed"), kValue("/status/value"), kContext("/meta/n_ctx");
  const json* failed = element.contains(kFailed) ? &element.at(kFailed) : nullptr;
  const json* value = element.contains(kValue) ? &element.at(kValue) : nullptr;
  // A true failure flag outranks the status word: {"failed":true,"value":"loaded"} gives "failed",
  // while "failed":false falls through to "loaded".
  if (failed && failed->is_boolean() && failed->get<bool>())
    entry.status = "failed";
  else if (value && value->is_string())
    entry.status = value->get<std::string>();
  else
    entry.status = "available";

  // Only a true non-negative integer counts: 8192.0 and -1 leave the context unknown.
  if (element.contains(kContext)) {
    const json& n = element.at(kContext);
    if (n.is_number_unsigned()) entry.context = n.get<uint64_t>();
  }
  return entry;
}

}  // namespace

Result<ModelCatalog> catalog_from_json(const json& document) {
  auto data = document.is_object() ? document.find("data") : document.end();
  if (!document.is_object() || data == document.end() || !data->is_array())
    return fail("The server did not return a model list.");
  ModelCatalog catalog;
  for (const auto& element : *data) {
    if (auto entry = entry_from_json(element)) {
      // The id is copied before the entry is moved from on the next line. Both lists grow
      // together, so equal indexes mean the same model.
      catalog.ids.push_back(entry->id);
      catalog.entries.push_back(std::move(*entry));
    }
  }
  // Reached both for an empty array and for one whose elements were all skipped.
  if (catalog.entries.empty()) return fail("The server is online but has no models installed.");
  if (catalog.entries.size() == 1) catalog.context = catalog.entries.front().context;
  return catalog;
}

Result<ModelCatalog> fetch_model_catalog(const std::string& endpoint, const std::string& token,
                                         const CatalogTimeouts& timeouts) {
  auto base = normalize_server_address(endpoint);
  if (!base) return fail(base.error());

  HttpRequest request;
  request.url = models_url(*base);
  request.bearer_token = token;
  request.follow_redirects = true;
  // The read limit serves twice, for the head and for each pause in the body, so a slow but steady
  // reply may take longer than it in total. No cancel flag is passed.
  auto exchange = HttpExchange::start(request, {timeouts.connect, timeouts.read, timeouts.read});
  if (!exchange) return fail("Could not read the model catalog: " + exchange.error());
  auto document = read_json_reply(**exchange, kCatalogBodyCap, request.url);
  if (!document && document.error().at_head)
    return fail("Could not read the model catalog: " + document.error().message);
  if (!document) return fail("Invalid model catalog: " + document.error().message);
  return catalog_from_json(*document);
}

}  // namespace halvex::local_inference
