#pragma once
// A model proxy for one test, on a port of its own. The proxy serves for as long as the process
// lives unless its listener fails, so the test ends it that way when done: otherwise every test
// would leave a serving loop, its threads, its upstream links and their descriptors behind.
#include <sys/socket.h>

#include <optional>
#include <string>

#include "framework/core/event_sink.h"
#include "model_proxy/reservation.h"
#include "model_proxy/serve.h"

namespace halvex::testing {

class RunningProxy {
 public:
  explicit RunningProxy(EmitFn emit = nullptr) {
    reservation_ = model_proxy::reserve_proxy_port();
    if (reservation_ && !model_proxy::start_model_proxy(reservation_->listener, std::move(emit))) {
      model_proxy::release_proxy_listener(*reservation_);
      reservation_.reset();
    }
  }
  ~RunningProxy() {
    // The serving loop sees its listener fail, closes it and everything it holds, and ends.
    if (reservation_) ::shutdown(reservation_->listener, SHUT_RDWR);
  }
  RunningProxy(const RunningProxy&) = delete;
  RunningProxy& operator=(const RunningProxy&) = delete;

  bool started() const { return reservation_.has_value(); }
  std::string url() const { return reservation_ ? reservation_->url : ""; }
  int port() const { return reservation_ ? std::stoi(reservation_->url.substr(reservation_->url.rfind(':') + 1)) : 0; }

 private:
  std::optional<model_proxy::ProxyReservation> reservation_;
};

}  // namespace halvex::testing
