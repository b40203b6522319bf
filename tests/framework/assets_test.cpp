/*
 * Checks how a request path finds an entry in a table of brotli-compressed assets and how that
 * entry is turned back into a body. Most tests build a small table in memory with the real
 * encoder, so lookup, decompression and the policy header run on known content. The last one runs
 * the same lookup and decompression over the table built into the program.
 */
#include "framework/core/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace halvex::assets;

namespace {

std::vector<unsigned char> compress(const std::string& text) {
  // The encoder takes `size` as the room available and overwrites it with the bytes written, so
  // the buffer starts at the worst case and is cut down afterwards.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Table entries point into the buffers owned by `blobs`. Growing `blobs` moves the inner vectors
// but not their heap buffers, so earlier entries stay valid; a copied Fixture would still point
// into the original.
struct Fixture {
  std::vector<std::vector<unsigned char>> blobs;
  std::vector<EmbeddedAsset> table;
  Fixture() {
    add("/index.html", "text/html", "<!doctype html><div id=\"root\"></div>");
    add("/assets/index-abc.js", "text/javascript", "console.log('entry')");
    add("/assets/app.css", "text/css", "body{}");
    add("/docs/index.html", "text/html", "<p>docs</p>");
    add("/about.html", "text/html", "<p>about</p>");
  }
  void add(const char* path, const char* type, const std::string& body) {
    // The blob has to be stored first, because the table entry takes its pointer and length from
    // the stored copy.
    blobs.push_back(compress(body));
    table.push_back({path, type, blobs.back().data(), blobs.back().size(), body.size()});
  }
};

}  // namespace

// The rows fix the fallbacks: `/about` finds `/about.html`, `/docs` finds its own index, and a
// path that matches nothing, even a missing script, gets the root page. A missing leading slash is
// tolerated.
TEST(Assets, ResolvesPathsAndFallbacks) {
  Fixture f;
  struct Case {
    const char* request;
    const char* expected;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/settings", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"assets/app.css", "/assets/app.css"},
  };
  for (const auto& c : cases) {
    const auto* hit = find_asset(f.table, c.request);
    ASSERT_NE(hit, nullptr) << c.request;
    EXPECT_STREQ(hit->path, c.expected) << c.request;
  }
}

TEST(Assets, PolicyHeaderOnlyOnPages) {
  Fixture f;
  // `/settings` is not in the table, so this also shows that a page reached by fallback carries
  // the policy.
  auto page = resolve(f.table, "/settings", "default-src 'self'");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_EQ(page->content_security_policy, "default-src 'self'");
  EXPECT_EQ(page->body, "<!doctype html><div id=\"root\"></div>");

  auto script = resolve(f.table, "/assets/index-abc.js", "default-src 'self'");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_FALSE(script->content_security_policy.has_value());
  EXPECT_EQ(script->body, "console.log('entry')");
}

TEST(Assets, MissingPageIsAnError) {
  // Only a table without `/index.html` can miss, since otherwise the root page would answer.
  std::vector<EmbeddedAsset> empty;
  auto r = resolve(empty, "/x", "p");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "asset not found: /x");
}

TEST(Assets, DamagedStreamIsRefused) {
  Fixture f;
  EmbeddedAsset broken = f.table[1];
  broken.size += 1;  // the recorded size no longer matches the stream
  EXPECT_FALSE(decompress(broken));
}

TEST(Assets, EmbeddedTableHoldsTheBuiltFrontEnd) {
  // The build embeds the real front end: its page and at least one script, each decodable.
  auto table = embedded_table();
  const auto* page = find_asset(table, "/");
  ASSERT_NE(page, nullptr);
  auto body = decompress(*page);
  ASSERT_TRUE(body);
  EXPECT_NE(body->find("<div id=\"root\">"), std::string::npos);
  // Without this flag a table holding no scripts would pass, because the loop would check nothing.
  bool has_script = false;
  for (const auto& a : table) {
    if (std::string(a.content_type) == "text/javascript") {
      has_script = true;
      EXPECT_TRUE(decompress(a)) << a.path;
    }
  }
  EXPECT_TRUE(has_script);
}
