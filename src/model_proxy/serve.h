#pragma once
// Serving the model proxy on the listener reserved at start-up: every request, whatever its path
// and method, goes to the default AI machine's model server, and answers come back with the
// model's reasoning removed (see proxy_request.h).
#include <memory>
#include <string>

#include "framework/core/event_sink.h"
#include "framework/core/guarded.h"
#include "framework/core/result.h"

namespace halvex::model_proxy {

// Creates the process-wide upstream slot, then serves `listener` (a bound, listening, non-blocking
// socket whose ownership passes to the proxy) on a thread of its own that lives as long as the
// process. `emit` carries "model://thinking" to the front end. On failure the listener is still
// the caller's to close.
Result<void> start_model_proxy(int listener, EmitFn emit);

// The upstream base address the proxy forwards to; nullptr until the proxy was started.
std::shared_ptr<Guarded<std::string>> model_proxy_upstream();

// Stores `upstream` trimmed, without trailing "/" and then without every trailing "/v1"; empty
// means no upstream. Nothing happens before the proxy was started.
void set_model_proxy_upstream(std::string_view upstream);

}  // namespace halvex::model_proxy
