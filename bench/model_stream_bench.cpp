// Figures for the model-server client (see README.md):
//  1. parsing a streamed chat reply (line cutting, UTF-8 check, "data:" lines, the JSON of each
//     chunk and the content it carries), in MB/s, fed in 16 KiB pieces as a socket delivers it;
//  2. the per-request cost of a one-shot completion (`local_complete`'s body: queue, catalog
//     read, streamed reply) against a bare libcurl POST of the same reply from the same loopback
//     server, median and p90 over many rounds.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_model_server.h"
#include "local_inference/chat_stream.h"
#include "local_inference/one_shot.h"

using namespace halvex;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

// A reply shaped like a llama.cpp server's: id, object, created, model, fingerprint per chunk.
std::string sample_stream(size_t chunks) {
  std::string out;
  const char* words[] = {"The ", "quick ", "brown ", "fox ", "jumps ", "over ", "the ", "lazy ", "dög. ", "\\n"};
  for (size_t i = 0; i < chunks; ++i) {
    out += R"(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"content":")";
    out += words[i % 10];
    out += R"("}}],"created":1765950000,"id":"chatcmpl-x8Kq2bJt0aV7mZc1","model":"qwen3.8-27b",)"
           R"("system_fingerprint":"b6090-2241453a","object":"chat.completion.chunk"})";
    out += "\n\n";
  }
  out += "data: [DONE]\n\n";
  return out;
}

// Median MB/s of feeding `stream` to parsers made by `make` in 16 KiB pieces, as a socket
// delivers it.
template <class Make>
double parse_mb_per_s(const std::string& stream, int rounds, Make make) {
  std::vector<double> rates;
  for (int r = 0; r < rounds; ++r) {
    std::string text;
    local_inference::ModelStreamParser parser = make(text);
    auto start = Clock::now();
    for (size_t at = 0; at < stream.size(); at += 16384) (void)parser.feed(std::string_view(stream).substr(at, 16384));
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    rates.push_back(static_cast<double>(stream.size()) / secs / 1e6);
    if (text.empty()) std::abort();
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

double bare_post_ms(const std::string& url, const std::string& body) {
  auto start = Clock::now();
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
  double median, p90;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::string stream = sample_stream(200000);
  std::printf("stream of %.1f MB in chunks of %zu bytes, median of 9 runs:\n", static_cast<double>(stream.size()) / 1e6,
              stream.size() / 200000);
  // The one-shot completion reads each chunk's facts in one pass.
  double facts = parse_mb_per_s(stream, 9, [](std::string& text) {
    return local_inference::ModelStreamParser(
        local_inference::ModelStreamParser::OnFacts([&text](const local_inference::ChunkFacts& f) -> Result<bool> {
          if (f.content) text += *f.content;
          return false;
        }));
  });
  // The agent's turn parses each chunk into a document and keeps it re-serialised for the fold.
  double documents = parse_mb_per_s(stream, 9, [](std::string& text) {
    return local_inference::ModelStreamParser(
        local_inference::ModelStreamParser::OnChunk([&text](json& chunk) -> Result<bool> {
          text += "data: ";
          text += chunk.dump();
          text += "\n\n";
          return false;
        }));
  });
  std::printf("  one-shot completion (facts read in one pass): %.0f MB/s\n", facts);
  std::printf("  agent turn (documents, re-serialised):        %.0f MB/s\n", documents);

  testing::FakeModelServer server;
  auto reply = testing::text_reply("Fix the flaky queue test.");
  const std::string body = R"({"model":"qwen3.8-27b","messages":[{"role":"user","content":"hi"}],"stream":true})";
  std::vector<double> bare, ours;
  local_inference::ModelQueue queue;
  for (int i = 0; i < rounds; ++i) {
    // Alternate so that drift of the machine's load touches both alike.
    server.push_reply(reply);
    bare.push_back(bare_post_ms(server.url() + "/v1/chat/completions", body));
    server.push_reply(reply);
    auto start = Clock::now();
    auto answer =
        local_inference::complete_once({.endpoint = server.url(), .model = "", .system = "", .prompt = "hi"}, queue);
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().c_str());
      return 1;
    }
  }
  Spread b = spread(bare), o = spread(ours);
  std::printf("bare libcurl POST: median %.3f ms, p90 %.3f ms\n", b.median, b.p90);
  std::printf("complete_once (queue + catalog GET + streamed POST): median %.3f ms, p90 %.3f ms\n", o.median, o.p90);
  std::printf("overhead over the bare request: median %.3f ms\n", o.median - b.median);
  return 0;
}
