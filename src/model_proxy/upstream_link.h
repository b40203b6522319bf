#pragma once
// The proxy's exchanges with the upstream model server, over libcurl. A link belongs to one serving
// thread and keeps its connection between exchanges, so a client's next request does not pay for a
// new connection. Only the connection itself is time-limited: a model may think for a long time
// before its first byte and between tokens.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model_proxy/http_wire.h"

namespace halvex::model_proxy {

struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // sent as given; the link adds none of its own beyond what the transfer needs
  std::string body;
};

enum class UpstreamOutcome {
  Done,       // the request went out (begin) or the answer ended (read_answer)
  Stopped,    // the head hook or the body sink asked to stop
  Cancelled,  // the stop check said the answer is no longer wanted
  Failed,     // the exchange failed; `error` says how
};

struct UpstreamStep {
  UpstreamOutcome outcome;
  std::string error;
};

class UpstreamLink {
 public:
  UpstreamLink();
  ~UpstreamLink();
  UpstreamLink(const UpstreamLink&) = delete;
  UpstreamLink& operator=(const UpstreamLink&) = delete;

  // Sends `request`; the answer is read by read_answer. `stop` is asked about every 100 ms while
  // waiting for it; true ends the exchange as Cancelled. Fails only when the link cannot be set up.
  UpstreamStep begin(UpstreamRequest request, std::function<bool()> stop);
  // Waits for the answer's head and calls `on_head` (status and headers can be read there; false
  // reads no body, Stopped), then hands each piece of the body to `sink` as it arrives; `sink`
  // returns false to stop reading. `before_wait` (may be empty) is called whenever no more bytes
  // are there for now, before the link waits for more: a caller that gathers pieces passes them on
  // there. Nothing of the body is read before `on_head` has decided, so a fast upstream's answer
  // flows through rather than piling up behind the head. A failure before the head leaves
  // `on_head` uncalled.
  UpstreamStep read_answer(const std::function<bool()>& on_head, const std::function<bool(std::string_view)>& sink,
                           const std::function<void()>& before_wait = {});
  long status() const;
  // The answer's header `name` (any case) without surrounding white space; nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
  // Ends the exchange. The connection stays for the next one only when the answer was read whole.
  void end();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The links of all serving threads. A link handed back is the first lent out again, so requests
// that follow one another travel over one kept connection whichever thread serves them.
class UpstreamLinks {
 public:
  std::unique_ptr<UpstreamLink> take();
  // Ends the link's exchange and keeps the link for the next request.
  void give_back(std::unique_ptr<UpstreamLink> link);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<UpstreamLink>> idle_;
};

}  // namespace halvex::model_proxy
