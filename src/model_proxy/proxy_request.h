#pragma once
// Answering one request on the proxy: checks that keep it a loopback-only forwarder, then the
// exchange with the upstream model server and the answer with reasoning removed.
#include <memory>
#include <string>

#include "framework/core/event_sink.h"
#include "framework/core/guarded.h"
#include "model_proxy/http_wire.h"
#include "model_proxy/upstream_link.h"

namespace halvex::model_proxy {

struct ProxyContext {
  std::shared_ptr<Guarded<std::string>> upstream;
  std::shared_ptr<UpstreamLinks> links;  // shared by the serving threads
  EmitFn emit;                           // may be empty
  int port = 0;                          // the proxy's own port, which requests must name in their Host
};

// The payload of "model://thinking".
struct ModelThinking {
  bool active = false;
};
nlohmann::ordered_json to_json(const ModelThinking& event);

// Reads the body when needed and answers `request`. Returns whether the connection can carry
// another request.
bool answer_proxy_request(ClientConnection& client, IncomingRequest& request, const ProxyContext& context);

}  // namespace halvex::model_proxy
