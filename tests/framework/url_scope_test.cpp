#include "framework/core/url_scope.h"

#include <gtest/gtest.h>

using namespace halvex;

TEST(UrlScope, HttpFetchScope) {
  const std::vector<std::string> scope = {"http://localhost:*", "http://127.0.0.1:*", "https://localhost:*",
                                          "https://127.0.0.1:*", "https://api.halvex.example/*"};
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:5280/health", true},
      {"http://127.0.0.1:5280", true},
      {"http://localhost:3000/a/b?c=d", true},
      {"https://127.0.0.1:8443/x", true},
      {"http://127.0.0.1/x", true},  // the default port is a port too
      {"https://api.halvex.example/api/usage/ingest", true},
      {"http://api.halvex.example/api", false},  // the cloud API only over HTTPS
      {"https://example.com/", false},
      {"http://localhost.evil.example:80/", false},
      {"http://localhost@evil.example/", false},  // user info is not the host
      {"http://127.0.0.1.nip.io:80/", false},
      {"https://API.HALVEX.EXAMPLE/x", true},
      {"ftp://127.0.0.1/", false},
      {"not a url", false},
      {"http://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(c.url, scope), c.allowed) << c.url;
}

TEST(UrlScope, OpenerScope) {
  const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/docs", true},
      {"http://example.com", true},
      {"mailto:a@b.c", true},
      {"tel:+123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/home/user/x", false},
      {"smb://host/share", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(c.url, scope), c.allowed) << c.url;
}
