/*
 * Builds the events of a run and hands them to the host as JSON text. Line events carry only the
 * line and done events only the outcome; to_json_text writes the unset members as null, so both
 * kinds have the same shape.
 */
#include "thread/thread_event.h"

#include "framework/core/text.h"

namespace halvex::thread {

ThreadEvent line_event(std::string run_id, std::string line_json) {
  return {std::move(run_id), "line", std::move(line_json), std::nullopt, std::nullopt, std::nullopt};
}

ThreadEvent done_event(std::string run_id, bool ok, bool cancelled, std::optional<std::string> error) {
  return {std::move(run_id), "done", std::nullopt, ok, cancelled, std::move(error)};
}

// A successful done event for run "r1" becomes
// {"runId":"r1","kind":"done","line":null,"ok":true,"cancelled":false,"error":null}.
std::string to_json_text(const ThreadEvent& event) {
  auto flag = [](const std::optional<bool>& value) -> std::string_view {
    return !value ? "null" : *value ? "true" : "false";
  };
  std::string out;
  // An estimate that leaves out the error text; a longer payload just makes the string grow.
  out.reserve(96 + event.run_id.size() + (event.line_json ? event.line_json->size() : 0));
  out += "{\"runId\":";
  append_json_string(out, event.run_id);
  out += ",\"kind\":";
  append_json_string(out, event.kind);
  out += ",\"line\":";
  // Inserted without quoting or checking, so line_json must already be one complete JSON value or
  // the whole payload becomes unreadable.
  out += event.line_json ? std::string_view(*event.line_json) : std::string_view("null");
  out += ",\"ok\":";
  out += flag(event.ok);
  out += ",\"cancelled\":";
  out += flag(event.cancelled);
  out += ",\"error\":";
  if (event.error)
    append_json_string(out, *event.error);
  else
    out += "null";
  out += '}';
  return out;
}

void emit_thread_event(const RunHost& host, const ThreadEvent& event) {
  if (host.emit) host.emit(to_json_text(event));
}

void emit_thread_done(const RunHost& host, const std::string& run_id, bool ok, bool cancelled,
                      std::optional<std::string> error) {
  emit_thread_event(host, done_event(run_id, ok, cancelled, std::move(error)));
}

void unregister_run(const RunHost& host, const std::string& run_id, const ThreadRunEntry* entry) {
  if (host.runs) host.runs->remove(run_id, entry);
}

}  // namespace halvex::thread
