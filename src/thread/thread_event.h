#pragma once
// "thread://event": how every thread run reports to the front end. A run sends any number of line
// events, each carrying one stream-JSON object, then exactly one done event, after its id has left
// the registry.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "thread/thread_runs.h"

namespace halvex::thread {

inline constexpr std::string_view kThreadEventName = "thread://event";

struct ThreadEvent {
  std::string run_id;
  std::string kind;                      // "line" or "done"
  std::optional<std::string> line_json;  // the stream-JSON object's own text (line events)
  std::optional<bool> ok;                // done events: true only for a successful run
  std::optional<bool> cancelled;         // done events: true only for a cancelled run
  std::optional<std::string> error;      // done events: the failure text
};

ThreadEvent line_event(std::string run_id, std::string line_json);
ThreadEvent done_event(std::string run_id, bool ok, bool cancelled, std::optional<std::string> error);

// The payload as JSON text, keys in the order runId, kind, line, ok, cancelled, error, all present.
// The line is written as the object's own text, so it reaches the page unchanged and with its
// keys in the CLI's order.
std::string to_json_text(const ThreadEvent& event);

// What a run needs of the application: the registry it leaves when it ends, and the emitter of
// "thread://event" payloads (given as JSON text). Either may be empty in which case that step is
// skipped.
struct RunHost {
  std::shared_ptr<ThreadRuns> runs;
  std::function<void(std::string payload_json)> emit;
};

void emit_thread_event(const RunHost& host, const ThreadEvent& event);
void emit_thread_done(const RunHost& host, const std::string& run_id, bool ok, bool cancelled,
                      std::optional<std::string> error);
// Leaves the registry; always called before the run's done event.
void unregister_run(const RunHost& host, const std::string& run_id, const ThreadRunEntry* entry);

}  // namespace halvex::thread
