#pragma once
// The HalvexOS sidecar: where it listens, the session token the front end sends it, and the child
// process when this program started it. The state is registered once at start-up and never
// replaced; only its child slot changes (taken once, by the update install or at exit).
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/guarded.h"
#include "framework/core/process.h"
#include "framework/core/random.h"

namespace halvex::halvexos {

struct SidecarState {
  std::string url;    // base address without trailing "/"; never empty
  std::string token;  // 43 characters when this program started the sidecar, else ""
  Guarded<std::optional<ChildProcess>> child;
};

inline constexpr std::string_view kDefaultSidecarUrl = "http://127.0.0.1:5280";

// Trims white space at both ends, then removes every trailing "/".
std::string trim_url(std::string_view text);

// HALVEXOS_LOCAL_URL trimmed, else the default local address.
std::string sidecar_base_url();

// Where the session token's bytes come from (the kernel's random source).
using RandomSource = Result<std::vector<uint8_t>> (*)(size_t count);

// Finds an outside sidecar through the environment, or starts the bundled program
// "halvexos-host/halvexos-host" of `resource_dir` (nothing is started without a resource folder).
// Never fails: problems are reported as one line on standard error.
std::shared_ptr<SidecarState> start_sidecar(const std::optional<std::filesystem::path>& resource_dir,
                                            RandomSource random = os_random_bytes);

// Whether something answers GET {url}/health with a 2xx status within 1.5 seconds.
bool probe_sidecar_health(const std::string& url);

// The first healthy address among the state's, the discovery file's and the configured one; ""
// when none answers.
std::string resolve_live_sidecar(const SidecarState& state);

// The discovery file the sidecar writes: HalvexOS/endpoint.json in the user data folder.
std::optional<std::filesystem::path> sidecar_endpoint_file();

// Takes the child out of the slot (also when a holder of the lock failed: a started sidecar must
// never outlive the desktop), kills it and waits for it. Does nothing when the slot is empty.
void kill_sidecar_child(SidecarState& state);

// Ends a child that was asked to shut down: waits for it to exit on its own for up to `grace`,
// polling every 50 ms, then kills and reaps it. Returns the wait status when it could be read.
std::optional<int> await_sidecar_exit(ChildProcess child, std::chrono::milliseconds grace = std::chrono::seconds(6));

// Stops a sidecar this program started, politely: takes the child out of the slot (also past a broken
// lock, like kill_sidecar_child), sends POST {url}/shutdown with a
// 2-second limit and the session token when there is one, ignores the outcome, and then waits for
// the child as await_sidecar_exit does, answering its wait status. Nothing is sent when the slot is
// empty.
std::optional<int> shutdown_sidecar(SidecarState& state, std::chrono::milliseconds grace = std::chrono::seconds(6));

}  // namespace halvex::halvexos
