#include "updater/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace halvex::updater {
namespace {

struct Sink {
  std::string* body;
  size_t cap;
  bool over = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->cap) {
    sink->over = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return "";
  std::string out = text;
  curl_free(text);
  return out;
}

}  // namespace

Result<void> check_update_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
    return fail("invalid address " + std::string(text));
  std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (scheme == "https") return {};
  std::string host = url_part(url.get(), CURLUPART_HOST);
  if (scheme == "http" && (host == "127.0.0.1" || host == "[::1]" || host == "localhost")) return {};
  return fail("the address " + std::string(text) + " is not https");
}

Result<FetchReply> fetch(const std::string& url, std::string_view accept, size_t cap) {
  if (auto allowed = check_update_url(url); !allowed) return fail(allowed.error());
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return fail("the HTTP client could not start");
  FetchReply reply;
  Sink sink{&reply.body, cap};
  std::string accept_header = "Accept: " + std::string(accept);
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The loopback service of a local install never goes through the user's proxy.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends instead of hanging the install: under 1 byte a second for a minute.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "halvex-desktop-updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  CURLcode code = curl_easy_perform(c);
  if (sink.over) return fail("the reply is larger than " + std::to_string(cap) + " bytes");
  if (code != CURLE_OK) return fail(detail[0] ? std::string(detail) : std::string(curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace halvex::updater
