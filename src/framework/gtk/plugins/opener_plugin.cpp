// "plugin:opener|…": URLs go to the desktop's handler (xdg-open), within the opener's scope.
#include <glib.h>

#include "framework/core/process.h"
#include "framework/core/url_scope.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {
namespace {

Result<void> run_xdg_open(const std::string& target) {
  SpawnOptions o;
  // A target that begins with "-" must never be read as an option.
  o.argv = {"xdg-open", !target.empty() && target[0] == '-' ? "./" + target : target};
  o.stdin_mode = Stdio::Null;
  return spawn_detached(o);
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(std::vector<std::string> scope) : scope_(std::move(scope)) {}
  std::string name() const override { return "opener"; }
  void handle(const AppHandle&, const std::string& cmd, InvokeRequest& req) override {
    if (cmd == "open_url") {
      auto url = plugin_arg<std::string>(req, "url");
      if (!url) return req.responder->reject(url.error());
      std::string with = plugin_arg_or<std::string>(req, "with", "");
      if (!with.empty() || !url_in_scope(*url, scope_))
        return req.responder->reject("Not allowed to open url " + *url + (with.empty() ? "" : " with " + with));
      auto r = run_xdg_open(*url);
      return r ? req.responder->resolve(nullptr) : req.responder->reject(r.error());
    }
    if (cmd == "reveal_item_in_dir") {
      auto path = plugin_arg<std::string>(req, "path");
      if (!path) return req.responder->reject(path.error());
      std::string folder = *path;
      if (!g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
        char* dir = g_path_get_dirname(path->c_str());
        folder = dir;
        g_free(dir);
      }
      auto r = run_xdg_open(folder);
      return r ? req.responder->resolve(nullptr) : req.responder->reject(r.error());
    }
    req.responder->reject(not_allowed(req));
  }

 private:
  std::vector<std::string> scope_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(std::vector<std::string> allowed) {
  return std::make_unique<OpenerPlugin>(std::move(allowed));
}

std::string opener_page_script() {
  // A primary-button click (no Meta or Alt) on a link with target "_blank", or on any link while
  // Ctrl or Shift is held, opens it outside when its scheme is http, https, mailto or tel.
  return R"JS((function () {
  if (!window.__HALVEX_IPC__) return;
  var ipc = window.__HALVEX_IPC__;
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var el = e.target;
    while (el && !(el.tagName === "A" && el.href)) el = el.parentElement;
    if (!el) return;
    var url;
    try { url = new URL(el.href, document.baseURI); } catch (err) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    if (el.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.href }).catch(function (err) { console.error(err); });
  }, true);
})();)JS";
}

}  // namespace halvex::fw
