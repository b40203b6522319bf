// "plugin:http|fetch": HTTP requests on behalf of the page (whose own policy forbids direct
// network access) over the one client of framework/core, limited to the configured URL scope.
// Redirects are followed here, one hop at a time: every hop is checked against the scope again
// and may not change the scheme.
#include <glib.h>

#include "framework/core/http_client.h"
#include "framework/core/runtime.h"
#include "framework/core/text.h"
#include "framework/core/url_scope.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {
namespace {

// Each fetch is unpacked and scope-checked in handle(), then moved to a blocking worker that calls
// perform() once per hop. A redirect that passes the checks replaces the current address, and
// sometimes the method and body, and the loop goes round again. The first response that isn't
// followed is resolved to the page whatever its status; bad arguments, refused addresses and
// request faults are rejected. The worker owns copies of all it uses, so it doesn't depend on the
// request or the plugin staying alive.
constexpr size_t kMaxBody = 64u << 20;
constexpr int kMaxRedirects = 10;

Result<HttpResult> perform(const std::string& method, const std::string& url, const HttpHeaders& headers,
                           const std::optional<std::string>& body, long timeout_ms) {
  // Connecting gets at most 30 s of the whole allowance: 60000 ms gives 30000 and 60000, while
  // 5000 ms gives 5000 for both. The policy is built anew for each hop.
  HttpPolicy policy{.connect = std::chrono::milliseconds(std::min(timeout_ms, 30000L)),
                    .total = std::chrono::milliseconds(timeout_ms),
                    .body_cap = kMaxBody,
                    .decompress = true};
  HttpResult r = http_fetch({.method = method, .url = url, .headers = headers, .body = body.value_or("")}, policy);
  // Tested before the fault, so an oversized body keeps its own message even if a fault is set
  // too.
  if (r.too_large) return fail("response body is larger than 64 MiB");
  if (r.fault != HttpFault::None) return fail("error sending request for url (" + url + "): " + r.summary);
  return r;
}

// The scheme of an address as the scope reads it; "" when it cannot be read.
std::string scheme_of(const std::string& url) {
  auto parsed = parse_url(url);
  return parsed ? parsed->scheme : "";
}

class HttpPlugin final : public Plugin {
 public:
  explicit HttpPlugin(std::vector<std::string> scope) : scope_(std::move(scope)) {}
  std::string name() const override { return "http"; }
  void handle(const AppHandle& app, const std::string& cmd, InvokeRequest& req) override {
    if (cmd != "fetch") {
      return req.responder->reject("plugin:http|" + cmd + " is not supported; use plugin:http|fetch");
    }
    auto url = plugin_arg<std::string>(req, "url");
    if (!url) return req.responder->reject(url.error());
    std::string method = plugin_arg_or<std::string>(req, "method", "GET");
    // Headers arrive as a list of [name, value] pairs; an entry of any other length is dropped
    // below.
    auto headers = plugin_arg_or<std::vector<std::vector<std::string>>>(req, "headers", {});
    auto body = plugin_arg_or<std::optional<std::string>>(req, "body", std::nullopt);
    long timeout = static_cast<long>(plugin_arg_or<uint32_t>(req, "timeoutMs", 60000));
    HttpHeaders header_list;
    for (const auto& h : headers)
      if (h.size() == 2) header_list.emplace_back(h[0], h[1]);
    if (!url_in_scope(*url, scope_)) return req.responder->reject("url not allowed on the configured scope: " + *url);
    auto responder = req.responder;
    // Copied to a local because naming scope_ inside the [=] lambda would capture the plugin
    // pointer instead of the list.
    auto scope = scope_;
    app.runtime().spawn_blocking([=, url = *url]() mutable {
      std::string current = url;
      // Hop counts the redirects already followed, so at most 11 requests go out (hops 0 to 10). A
      // redirect answered at hop 10 is handed to the page as it is.
      for (int hop = 0;; ++hop) {
        auto r = perform(method, current, header_list, body, timeout);
        if (!r) return responder->reject(r.error());
        std::string location;
        // Header names are case-insensitive; if Location is repeated, the last one wins.
        for (auto& [k, v] : r->headers)
          if (g_ascii_strcasecmp(k.c_str(), "location") == 0) location = v;
        bool redirect = r->status >= 300 && r->status < 400 && r->status != 304 && !location.empty();
        if (redirect && hop < kMaxRedirects) {
          // Location may be relative: from a current path of /a/b, "c" becomes /a/c. If either
          // parse fails, the raw text stays the target and still has to pass the checks below.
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
          // An https exchange is never continued in the clear, whatever the scope allows.
          if (scheme_of(target) != scheme_of(current))
            return responder->reject("redirect to another scheme refused: " + target);
          current = target;
          // 303 turns any method into a GET, 301 and 302 only a POST. A PUT answered with 302, or
          // anything answered with 307 or 308, is sent again with its method and body.
          if (r->status == 303 || ((r->status == 301 || r->status == 302) && method == "POST")) {
            method = "GET";
            body.reset();
          }
          continue;
        }
        // Pairs rather than an object, so repeated names survive; starting from an array makes "no
        // headers" [] and not null.
        json hs = json::array();
        for (auto& [k, v] : r->headers) hs.push_back({k, v});
        return responder->resolve({{"status", r->status},
                                   {"statusText", r->reason},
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
