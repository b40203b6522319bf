// A small host for end-to-end tests and benchmarks of the application layer itself: the real
// bridge, scheme and event bus with the real front end, plus a "test" plugin whose commands
// produce bursts of events from a native thread and answer trivially.
#include <stdexcept>
#include <thread>

#include "framework/core/assets.h"
#include "framework/gtk/app.h"

using namespace halvex;
using json = nlohmann::json;

namespace {

class TestPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "test"; }
  void handle(const fw::AppHandle& app, const std::string& command, fw::InvokeRequest& req) override {
    if (command == "echo") return req.responder->resolve(req.args.value("value", json()));
    if (command == "bytes") return req.responder->resolve_bytes({0, 1, 2, 250, 255});
    // A plugin that fails the hard way: the bridge must answer an error and carry on.
    if (command == "throw") throw std::runtime_error("the test plugin threw");
    if (command == "burst") {
      // Emits `count` events numbered 0..count-1 from a thread of its own, then one "done".
      std::string event = req.args.value("event", "test://burst");
      int count = req.args.value("count", 0);
      std::thread([app, event, count] {
        for (int i = 0; i < count; ++i) (void)app.emit(event, json{{"seq", i}});
        (void)app.emit(event + "-done", json{{"count", count}});
      }).detach();
      return req.responder->resolve(nullptr);
    }
    req.responder->reject("unknown test command " + command);
  }
};

}  // namespace

int main() {
  fw::AppConfig config;
  config.product_name = "Halvex Test Host";
  config.version = "0.0.0";
  config.identifier = "com.halvex.desktop.testhost";
  fw::WindowConfig main;
  main.label = "main";
  main.title = "Test Host";
  // A hidden window whose page loads only when "test://wake" is addressed to it.
  fw::WindowConfig later;
  later.label = "later";
  later.title = "Test Host Later";
  later.visible = false;
  later.load_on_demand = true;
  later.wake_events = {"test://wake"};
  config.windows = {main, later};
  config.page_policy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
  config.acl = {{"plugin:event|listen", {"main", "later"}},
                {"plugin:event|unlisten", {"main", "later"}},
                {"plugin:event|emit", {"main"}},
                {"plugin:event|emit_to", {"main"}},
                {"plugin:test|echo", {"main"}},
                {"plugin:test|bytes", {"main"}},
                {"plugin:test|burst", {"main"}},
                {"plugin:test|throw", {"main"}}};
  fw::AppBuilder builder;
  builder.plugin(std::make_unique<TestPlugin>());
  builder.invoke_handler([](const AppContext&, InvokeRequest& req) {
    if (req.command == "ping") {
      req.responder->resolve("pong");
      return true;
    }
    if (req.command == "throw") throw std::runtime_error("the test command threw");
    return false;
  });
  auto app = builder.build(std::move(config));
  if (!app) return 101;
  return app->run({});
}
