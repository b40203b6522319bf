#pragma once
// Serving the model proxy on the listener reserved at start-up. The proxy's request handling is
// not built yet: until it is, every request is answered 502 with a one-line reason, so a CLI
// pointed at the proxy fails fast and says why instead of hanging.
#include <memory>
#include <string>

#include "framework/core/event_sink.h"
#include "framework/core/guarded.h"
#include "framework/core/result.h"

namespace halvex::model_proxy {

inline constexpr const char* kProxyNotServingReason = "the model proxy does not forward requests yet";

// Creates the process-wide upstream slot, then serves `listener` (a bound, listening, non-blocking
// socket whose ownership passes to the proxy) on a thread of its own that lives as long as the
// process. `emit` is how the proxy reports to the front end. On failure the listener is still the
// caller's to close.
Result<void> start_model_proxy(int listener, EmitFn emit);

// The upstream base address the proxy forwards to; nullptr until the proxy was started.
std::shared_ptr<Guarded<std::string>> model_proxy_upstream();

}  // namespace halvex::model_proxy
