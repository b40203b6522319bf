#include "halvexos/sidecar.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/core/atomic_file.h"
#include "framework/core/http_client.h"
#include "framework/core/json_read.h"
#include "framework/core/log.h"
#include "framework/core/random.h"
#include "framework/core/text.h"

namespace halvex::halvexos {
namespace {

// An environment variable as text; unset or not valid UTF-8 counts as absent.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string value(v);
  if (utf8_lossy(value) != value) return std::nullopt;
  return value;
}

std::optional<std::string> outside_sidecar_url() {
  for (const char* name : {"services__halvexos__http__0", "services__halvexos__https__0"}) {
    if (auto value = env_text(name)) {
      std::string url = trim_url(*value);
      if (!url.empty()) return url;
    }
  }
  return std::nullopt;
}

// The sidecar is local: a proxy configured for the user's outside traffic must not see it.
HttpPolicy sidecar_policy(std::chrono::milliseconds limit) {
  return {.total = limit, .proxy = ProxyRule::Never, .body_cap = 64u << 10};
}

}  // namespace

std::string trim_url(std::string_view text) {
  std::string url(trim_white_space(text));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string sidecar_base_url() {
  if (auto value = env_text("HALVEXOS_LOCAL_URL")) {
    std::string url = trim_url(*value);
    if (!url.empty()) return url;
  }
  return std::string(kDefaultSidecarUrl);
}

std::shared_ptr<SidecarState> start_sidecar(const std::optional<std::filesystem::path>& resource_dir,
                                            RandomSource random) {
  auto state = std::make_shared<SidecarState>();
  // A sidecar run by a development host is used as it is: no token, nothing to start or stop.
  if (auto outside = outside_sidecar_url()) {
    state->url = *outside;
    return state;
  }
  state->url = sidecar_base_url();

  auto bytes = random(32);
  if (!bytes) {
    // The sidecar checks every request against this token; it is never started without one.
    log_line("HalvexOS: OS RNG failed for sidecar token: " + bytes.error());
    return state;
  }
  state->token = base64url_encode(bytes->data(), bytes->size());

  if (!resource_dir) return state;
  std::filesystem::path program = *resource_dir / "halvexos-host" / "halvexos-host";
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) {
    log_line("HalvexOS: bundled sidecar not found at " + program.string());
    return state;
  }

  SpawnOptions options;
  options.argv = {program.string()};
  options.stdin_mode = Stdio::Inherit;
  // Started from the main thread during set-up, so it ends with the application however that ends.
  options.die_with_parent = true;
  options.env_set = {
      {"ASPNETCORE_URLS", state->url}, {"DOTNET_ENVIRONMENT", "Production"}, {"HALVEX_SIDECAR_TOKEN", state->token}};
  auto child = spawn_process(options);
  if (!child) {
    log_line("HalvexOS: failed to spawn sidecar at " + program.string() + ": " + child.error());
    return state;
  }
  *state->child.lock() = std::move(*child);
  return state;
}

bool probe_sidecar_health(const std::string& url) {
  if (url.empty()) return false;
  // Only the status counts; a long body is cut off without making the answer unhealthy.
  HttpResult got = http_fetch({.url = url + "/health"}, sidecar_policy(std::chrono::milliseconds(1500)));
  bool answered = got.fault == HttpFault::None;
  return answered && got.status >= 200 && got.status <= 299;
}

std::optional<std::filesystem::path> sidecar_endpoint_file() {
  // An empty variable would give a relative folder; it counts as unset.
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "HalvexOS" / "endpoint.json";
}

std::string resolve_live_sidecar(const SidecarState& state) {
  const std::string& a = state.url;
  if (probe_sidecar_health(a)) return a;

  if (auto file = sidecar_endpoint_file()) {
    if (auto text = read_whole_file(*file); text && !json_nesting_exceeds(*text)) {
      auto doc = nlohmann::json::parse(*text, nullptr, false);
      if (doc.is_object() && doc.contains("url") && doc["url"].is_string()) {
        std::string b = trim_url(doc["url"].get<std::string>());
        if (!b.empty() && b != a && probe_sidecar_health(b)) return b;
      }
    }
  }

  std::string c = sidecar_base_url();
  if (c == a) return "";
  return probe_sidecar_health(c) ? c : "";
}

void kill_sidecar_child(SidecarState& state) {
  // The slot holds a plain process handle that stays valid whatever a failed holder left behind,
  // so a broken lock does not stop the kill.
  auto slot = state.child.lock();
  std::optional<ChildProcess> child = std::exchange(*slot, std::nullopt);
  if (!child) return;
  child->signal(SIGKILL);
  child->wait_for(std::nullopt);
}

namespace {

void request_shutdown(const std::string& url, const std::string& token) {
  HttpClientRequest request{.method = "POST", .url = url + "/shutdown"};
  if (!token.empty()) request.headers.emplace_back("X-Halvex-Session-Token", token);
  (void)http_fetch(std::move(request), sidecar_policy(std::chrono::milliseconds(2000)));
}

}  // namespace

std::optional<int> shutdown_sidecar(SidecarState& state, std::chrono::milliseconds grace) {
  std::optional<ChildProcess> child;
  {
    auto slot = state.child.lock();
    child = std::exchange(*slot, std::nullopt);
  }
  if (!child) return std::nullopt;
  if (!state.url.empty()) request_shutdown(state.url, state.token);
  return await_sidecar_exit(std::move(*child), grace);
}

std::optional<int> await_sidecar_exit(ChildProcess child, std::chrono::milliseconds grace) {
  auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    if (auto status = child.try_wait()) return status;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  child.signal(SIGKILL);
  return child.wait_for(std::nullopt);
}

}  // namespace halvex::halvexos
