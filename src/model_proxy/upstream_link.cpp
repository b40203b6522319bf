#include "model_proxy/upstream_link.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <vector>

namespace halvex::model_proxy {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kConnectLimit{10000};
// How often a waiting exchange asks whether its answer is still wanted.
constexpr std::chrono::milliseconds kTick{100};
// Pieces of a fast stream are handed on in large runs rather than many small ones.
constexpr long kReadBuffer = 256 * 1024;
// A kept connection the upstream has not used for this long is not trusted to still be open.
constexpr long kMaxIdleConnectionSecs = 30;

bool starts_with_nocase(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i]) return false;
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct UpstreamLink::State {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  bool attached = false;  // `easy` is in `multi`
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  UpstreamRequest request;
  std::function<bool()> stop;
  Clock::time_point last_stop_check;

  std::vector<std::string> reply_headers;  // raw lines of the latest reply head
  bool head_done = false;
  long status = 0;
  bool finished = false;
  CURLcode result = CURLE_OK;
  bool paused = false;  // the body started before anyone asked for it
  const std::function<bool(std::string_view)>* sink = nullptr;
  const std::function<void()>* before_wait = nullptr;
  bool sink_stopped = false;

  ~State() {
    detach();
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }

  void detach() {
    if (attached) curl_multi_remove_handle(multi, easy);
    attached = false;
  }

  void mark_head() {
    if (head_done) return;
    head_done = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  }

  std::string error_text() const { return error_buffer[0] ? error_buffer : curl_easy_strerror(result); }

  bool stop_wanted(bool waited) {
    auto now = Clock::now();
    if (!waited && now - last_stop_check < kTick) return false;
    last_stop_check = now;
    return stop && stop();
  }

  UpstreamStep drive(bool until_head);
};

namespace {

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<UpstreamLink::State*>(user);
  std::string_view line(data, size * count);
  bool blank = line == "\r\n" || line == "\n";
  if (line.starts_with("HTTP/"))
    s->reply_headers.clear();
  else if (!blank)
    s->reply_headers.emplace_back(line);
  if (blank) {
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) s->mark_head();  // an interim "100 Continue" is not the answer
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<UpstreamLink::State*>(user);
  size_t n = size * count;
  s->mark_head();
  if (!s->sink) {
    // Nothing more is read until the body is asked for; libcurl keeps this piece meanwhile.
    s->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (!(*s->sink)(std::string_view(data, n))) {
    s->sink_stopped = true;
    return 0;  // ends the transfer
  }
  return n;
}

}  // namespace

UpstreamStep UpstreamLink::State::drive(bool until_head) {
  bool waited = false;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        finished = true;
        result = msg->data.result;
      }
    }
    if (sink_stopped) return {UpstreamOutcome::Stopped, {}};
    if (until_head && head_done) return {UpstreamOutcome::Done, {}};
    if (finished) {
      if (result != CURLE_OK) return {UpstreamOutcome::Failed, error_text()};
      mark_head();
      return {UpstreamOutcome::Done, {}};
    }
    if (stop_wanted(waited)) return {UpstreamOutcome::Cancelled, {}};
    if (before_wait && *before_wait) (*before_wait)();
    int ready = 0;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(kTick.count()), &ready);
    waited = ready == 0;
  }
}

UpstreamLink::UpstreamLink() : state_(std::make_unique<State>()) {}
UpstreamLink::~UpstreamLink() = default;

UpstreamStep UpstreamLink::begin(UpstreamRequest request, std::function<bool()> stop) {
  global_init();
  State& s = *state_;
  end();
  if (!s.multi) {
    s.multi = curl_multi_init();
    // One kept connection per link: links are few, and the proxy's descriptors are counted.
    if (s.multi) curl_multi_setopt(s.multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  if (!s.easy) s.easy = curl_easy_init();
  if (!s.multi || !s.easy) return {UpstreamOutcome::Failed, "couldn't set up an HTTP client"};
  // Resetting keeps the connection cache, which belongs to the multi handle.
  curl_easy_reset(s.easy);
  if (s.headers) curl_slist_free_all(s.headers);
  s.headers = nullptr;
  s.request = std::move(request);
  s.stop = std::move(stop);
  s.last_stop_check = Clock::now();
  s.error_buffer[0] = '\0';
  s.reply_headers.clear();
  s.head_done = false;
  s.status = 0;
  s.finished = false;
  s.result = CURLE_OK;
  s.paused = false;
  s.sink = nullptr;
  s.sink_stopped = false;

  CURL* e = s.easy;
  const UpstreamRequest& r = s.request;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectLimit.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kMaxIdleConnectionSecs);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadBuffer);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.error_buffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  // A large conversation must not wait a second for "100 Continue"; no Accept of curl's own.
  s.headers = curl_slist_append(s.headers, "Expect:");
  s.headers = curl_slist_append(s.headers, "Accept:");
  bool has_type = false;
  for (const auto& [name, value] : r.headers) {
    has_type |= lower(name) == "content-type";
    s.headers = curl_slist_append(s.headers, (name + ": " + value).c_str());
  }
  if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method == "POST" || r.method == "PUT" || r.method == "PATCH" || !r.body.empty()) {
    if (!has_type) s.headers = curl_slist_append(s.headers, "Content-Type:");  // no form type of curl's own
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  if (r.method != "GET" && r.method != "POST" && r.method != "HEAD")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headers);
  if (curl_multi_add_handle(s.multi, e) != CURLM_OK) return {UpstreamOutcome::Failed, "couldn't set up an HTTP client"};
  s.attached = true;
  return s.drive(true);
}

long UpstreamLink::status() const { return state_->status; }

std::optional<std::string> UpstreamLink::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (std::string_view line : state_->reply_headers) {
    size_t colon = line.find(':');
    if (colon != wanted.size() || !starts_with_nocase(line, wanted)) continue;
    std::string_view value = line.substr(colon + 1);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

UpstreamStep UpstreamLink::read_body(const std::function<bool(std::string_view)>& sink,
                                     const std::function<void()>& before_wait) {
  State& s = *state_;
  s.sink = &sink;
  if (s.paused) {
    s.paused = false;
    curl_easy_pause(s.easy, CURLPAUSE_CONT);  // hands the kept piece to `sink` at once
  }
  if (s.finished) {
    s.sink = nullptr;
    if (s.sink_stopped) return {UpstreamOutcome::Stopped, {}};
    return s.result == CURLE_OK ? UpstreamStep{UpstreamOutcome::Done, {}}
                                : UpstreamStep{UpstreamOutcome::Failed, s.error_text()};
  }
  s.before_wait = &before_wait;
  UpstreamStep step = s.drive(false);
  s.sink = nullptr;
  s.before_wait = nullptr;
  return step;
}

void UpstreamLink::end() {
  // A transfer removed before its end closes its connection; a finished one keeps it cached.
  state_->detach();
  state_->stop = nullptr;
}

std::unique_ptr<UpstreamLink> UpstreamLinks::take() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return std::make_unique<UpstreamLink>();
  auto link = std::move(idle_.back());
  idle_.pop_back();
  return link;
}

void UpstreamLinks::give_back(std::unique_ptr<UpstreamLink> link) {
  link->end();
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(link));
}

}  // namespace halvex::model_proxy
