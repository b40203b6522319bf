/*
 * Runs each exchange with the upstream over an HttpConnection and translates its results into the
 * proxy's own outcomes. A caller takes a link from the pool, calls begin, goes on to read_answer
 * only if that was Done, and hands the link back. The pool's mutex covers just the idle list; a
 * link in use has a single holder and needs no lock.
 */
#include "model_proxy/upstream_link.h"

#include <chrono>

#include "framework/core/http_client.h"

namespace halvex::model_proxy {
namespace {

// Only the connection is time-limited: a model may think for a long time before its first byte
// and between tokens.
HttpPolicy upstream_policy() {
  return {.connect = std::chrono::milliseconds(10000),
          .redirects = RedirectRule::Refuse,
          // Pieces of a fast stream are handed on in large runs rather than many small ones.
          .read_buffer = 256 * 1024};
}

UpstreamStep step_of(const HttpStep& step) {
  switch (step.outcome) {
    case HttpOutcome::Done: return {UpstreamOutcome::Done, {}};
    case HttpOutcome::Stopped: return {UpstreamOutcome::Stopped, {}};
    case HttpOutcome::Cancelled: return {UpstreamOutcome::Cancelled, {}};
    // A timeout has no outcome of its own: it is reported as Failed, with the error text telling
    // the two apart.
    case HttpOutcome::TimedOut:
    case HttpOutcome::Failed: break;
  }
  return {UpstreamOutcome::Failed, step.error};
}

}  // namespace

// Defined here so that the header need not know HttpConnection.
struct UpstreamLink::State {
  HttpConnection connection;
};

UpstreamLink::UpstreamLink() : state_(std::make_unique<State>()) {}
// Must stay in this file, because destroying state_ needs the complete State.
UpstreamLink::~UpstreamLink() = default;

UpstreamStep UpstreamLink::begin(UpstreamRequest request, std::function<bool()> stop) {
  // Built on first use and then shared by all links.
  static const HttpPolicy policy = upstream_policy();
  HttpConnection& c = state_->connection;
  HttpStep started = c.start({.method = std::move(request.method),
                              .url = std::move(request.url),
                              .headers = std::move(request.headers),
                              .body = std::move(request.body),
                              .bare = true},
                             policy);
  if (started.outcome != HttpOutcome::Done) return step_of(started);
  // Whatever stop captures has to stay valid while the answer is being read.
  c.set_stop_check(std::move(stop));
  return {UpstreamOutcome::Done, {}};
}

UpstreamStep UpstreamLink::read_answer(const std::function<bool()>& on_head,
                                       const std::function<bool(std::string_view)>& sink,
                                       const std::function<void()>& before_wait) {
  return step_of(state_->connection.read_answer(on_head, sink, before_wait));
}

long UpstreamLink::status() const { return state_->connection.status(); }

std::optional<std::string> UpstreamLink::header(std::string_view name) const { return state_->connection.header(name); }

void UpstreamLink::end() { state_->connection.end(); }

// Never waits for a link: with none idle it makes a new one, so the pool grows to the highest
// number in use at once.
std::unique_ptr<UpstreamLink> UpstreamLinks::take() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return std::make_unique<UpstreamLink>();
  auto link = std::move(idle_.back());
  idle_.pop_back();
  return link;
}

// The link must not be null. Its exchange ends before it joins the list, so no other thread can
// take it half finished, and the lock is not held meanwhile.
void UpstreamLinks::give_back(std::unique_ptr<UpstreamLink> link) {
  link->end();
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(link));
}

}  // namespace halvex::model_proxy
