#include "framework/core/url_scope.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace halvex {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Glob with "*" only.
bool glob(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view url) {
  std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  ParsedUrl out;
  out.scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  out.host = lower(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
  out.port = g_uri_get_port(uri);
  out.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  if (const char* q = g_uri_get_query(uri)) out.path += std::string("?") + q;
  g_uri_unref(uri);
  if (out.scheme.empty()) return std::nullopt;
  return out;
}

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  bool hierarchical = parsed->scheme == "http" || parsed->scheme == "https";
  if (hierarchical && parsed->host.empty()) return false;
  for (const auto& pattern : patterns) {
    auto colon = pattern.find(':');
    if (colon == std::string::npos || lower(pattern.substr(0, colon)) != parsed->scheme) continue;
    std::string rest = pattern.substr(colon + 1);
    if (!hierarchical) {
      if (glob(rest, parsed->path)) return true;
      continue;
    }
    if (rest.rfind("//", 0) != 0) continue;
    rest = rest.substr(2);
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path_pattern = slash == std::string::npos ? "*" : rest.substr(slash);
    std::string host_pattern = authority, port_pattern;
    auto port_colon = authority.rfind(':');
    if (port_colon != std::string::npos) {
      host_pattern = authority.substr(0, port_colon);
      port_pattern = authority.substr(port_colon + 1);
    }
    if (!glob(lower(host_pattern), parsed->host)) continue;
    if (!port_pattern.empty() && port_pattern != "*" &&
        (parsed->port < 0 || std::to_string(parsed->port) != port_pattern))
      continue;
    if (port_pattern.empty() && parsed->port >= 0 && host_pattern != "*") continue;
    std::string path = parsed->path.empty() ? "/" : parsed->path;
    if (glob(path_pattern, path)) return true;
  }
  return false;
}

}  // namespace halvex
