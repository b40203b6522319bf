// "plugin:http|fetch": HTTP requests on behalf of the page (whose own policy forbids direct
// network access), limited to the configured URL scope. Redirects are followed here, one hop at a
// time, and every hop is checked against the scope again.
#include <curl/curl.h>
#include <glib.h>

#include "framework/core/runtime.h"
#include "framework/core/text.h"
#include "framework/core/url_scope.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {
namespace {

constexpr size_t kMaxBody = 64u << 20;
constexpr int kMaxRedirects = 10;

struct Response {
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Response*>(user);
  if (r->body.size() + size * n > kMaxBody) {
    r->too_large = true;
    return 0;
  }
  r->body.append(data, size * n);
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Response*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue, say) starts the header list afresh.
    r->headers.clear();
    auto sp = line.find(' ');
    auto sp2 = sp == std::string::npos ? sp : line.find(' ', sp + 1);
    r->status_text = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value = std::string(trim_white_space(value));
    r->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

Result<Response> perform(const std::string& method, const std::string& url,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::optional<std::string>& body, long timeout_ms) {
  CURL* curl = curl_easy_init();
  if (!curl) return fail("couldn't start an HTTP request");
  Response r;
  curl_slist* list = nullptr;
  for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, 30000L));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  if (r.too_large) return fail("response body is larger than 64 MiB");
  if (rc != CURLE_OK)
    return fail(std::string("error sending request for url (") + url + "): " + curl_easy_strerror(rc));
  return r;
}

class HttpPlugin final : public Plugin {
 public:
  explicit HttpPlugin(std::vector<std::string> scope) : scope_(std::move(scope)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  std::string name() const override { return "http"; }
  void handle(const AppHandle& app, const std::string& cmd, InvokeRequest& req) override {
    if (cmd != "fetch") {
      return req.responder->reject("plugin:http|" + cmd + " is not supported; use plugin:http|fetch");
    }
    auto url = plugin_arg<std::string>(req, "url");
    if (!url) return req.responder->reject(url.error());
    std::string method = plugin_arg_or<std::string>(req, "method", "GET");
    auto headers = plugin_arg_or<std::vector<std::vector<std::string>>>(req, "headers", {});
    auto body = plugin_arg_or<std::optional<std::string>>(req, "body", std::nullopt);
    long timeout = static_cast<long>(plugin_arg_or<uint32_t>(req, "timeoutMs", 60000));
    std::vector<std::pair<std::string, std::string>> header_list;
    for (const auto& h : headers)
      if (h.size() == 2) header_list.emplace_back(h[0], h[1]);
    if (!url_in_scope(*url, scope_)) return req.responder->reject("url not allowed on the configured scope: " + *url);
    auto responder = req.responder;
    auto scope = scope_;
    app.runtime().spawn_blocking([=, url = *url]() mutable {
      std::string current = url;
      for (int hop = 0;; ++hop) {
        auto r = perform(method, current, header_list, body, timeout);
        if (!r) return responder->reject(r.error());
        std::string location;
        for (auto& [k, v] : r->headers)
          if (g_ascii_strcasecmp(k.c_str(), "location") == 0) location = v;
        bool redirect = r->status >= 300 && r->status < 400 && r->status != 304 && !location.empty();
        if (redirect && hop < kMaxRedirects) {
          GUri* base = g_uri_parse(current.c_str(), G_URI_FLAGS_NONE, nullptr);
          GUri* next = base ? g_uri_parse_relative(base, location.c_str(), G_URI_FLAGS_NONE, nullptr) : nullptr;
          std::string target = location;
          if (next) {
            char* text = g_uri_to_string(next);
            target = text;
            g_free(text);
            g_uri_unref(next);
          }
          if (base) g_uri_unref(base);
          if (!url_in_scope(target, scope))
            return responder->reject("url not allowed on the configured scope: " + target);
          current = target;
          if (r->status == 303 || ((r->status == 301 || r->status == 302) && method == "POST")) {
            method = "GET";
            body.reset();
          }
          continue;
        }
        json hs = json::array();
        for (auto& [k, v] : r->headers) hs.push_back({k, v});
        return responder->resolve({{"status", r->status},
                                   {"statusText", r->status_text},
                                   {"url", current},
                                   {"headers", hs},
                                   {"body", utf8_lossy(r->body)}});
      }
    });
  }

 private:
  std::vector<std::string> scope_;
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin(std::vector<std::string> allowed) {
  return std::make_unique<HttpPlugin>(std::move(allowed));
}

}  // namespace halvex::fw
