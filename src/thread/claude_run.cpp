/*
 * Builds the command line of a CLI turn and runs the process to its end. start_claude_run launches
 * on the caller's thread, so a launch error is returned directly; a detached thread then forwards
 * each parsed output line while a ResultState collects what the result lines said. Once the
 * process ends, decide weighs that state against the way it ended, and the run leaves the registry
 * before its done event goes out.
 */
#include "thread/claude_run.h"

#include <thread>

#include "framework/core/text.h"
#include "thread/stream_lines.h"

namespace halvex::thread {
namespace {

struct Outcome {
  bool ok = false;
  bool cancelled = false;
  std::optional<std::string> error;
};

// Standard error as the user may read it: output that is not UTF-8 tells the user nothing
// readable, and counts as none.
std::string readable_error_output(std::string text) {
  // Text that reached the size cap may end inside a character; dropping that partial tail keeps it
  // from failing the UTF-8 check below.
  if (text.size() >= cli::kMaxErrorOutputBytes) text.resize(utf8_complete_prefix(text));
  if (utf8_lossy(text) != text) text.clear();
  return text;
}

// An error from a result line wins even when the process itself succeeded. Success needs both a
// result line and a process that did not fail; a process that ends normally with no result line
// and no error output gets kAgentStoppedText.
Outcome decide(const ResultState& result, const cli::HeadlessRunEnd& end) {
  if (result.error) return {false, false, result.error};
  if (result.result_seen && !end.failed) return {true, false, std::nullopt};
  std::string cut = first_chars(trim_white_space(readable_error_output(end.error_output)), kErrorTextChars);
  if (!cut.empty()) return {false, false, std::move(cut)};
  return {false, false, std::string(kAgentStoppedText)};
}

void run_claude_cli(const RunHost& host, const std::string& run_id, const std::shared_ptr<ThreadRunEntry>& entry,
                    cli::HeadlessRun& run) {
  // Touched by the line reader only while the run lasts, and read once it has ended.
  ResultState result;
  auto end = run.finish(entry->cancel, [&](std::string_view raw) {
    auto line = parse_stream_line(raw);
    if (!line) return true;
    note_result(result, *line);
    emit_thread_event(host, line_event(run_id, std::move(line->json_text)));
    return true;
  });
  // Cancellation outranks everything seen so far: a result or error already noted is not reported.
  Outcome outcome = end.cancelled ? Outcome{false, true, std::nullopt} : decide(result, end);
  unregister_run(host, run_id, entry.get());
  emit_thread_done(host, run_id, outcome.ok, outcome.cancelled, std::move(outcome.error));
}

}  // namespace

std::vector<std::string> build_claude_args(const ThreadRunArgs& args) {
  std::vector<std::string> out = {"-p", "--output-format", "stream-json", "--verbose"};
  if (args.model) {
    // A blank model counts as absent, so "--model" is never passed with an empty value.
    auto model = trim_white_space(*args.model);
    if (!model.empty()) out.insert(out.end(), {"--model", std::string(model)});
  }
  if (args.effort) out.insert(out.end(), {"--effort", *args.effort});
  const std::string permission = args.permission.value_or("");
  if (permission == "acceptEdits") {
    out.insert(out.end(), {"--permission-mode", "acceptEdits"});
    for (auto& rule : build_allowed_tools()) out.insert(out.end(), {"--allowedTools", std::move(rule)});
  } else if (permission == "plan") {
    out.insert(out.end(), {"--permission-mode", "plan"});
  } else if (permission == "full") {
    out.emplace_back("--dangerously-skip-permissions");
  }
  if (args.resume) {
    auto resume = trim_white_space(*args.resume);
    if (!resume.empty()) out.insert(out.end(), {"--resume", std::string(resume)});
  }
  return out;
}

Result<void> start_claude_run(const RunHost& host, const std::string& run_id, std::shared_ptr<ThreadRunEntry> entry,
                              cli::HeadlessRunRequest request) {
  auto run = cli::HeadlessRun::start(std::move(request));
  if (!run) return fail(run.error());
  // The thread owns copies of the host and run id, and its share of the entry keeps the cancel
  // flag alive after the registry drops its own.
  std::thread([host, run_id, entry = std::move(entry), run = std::move(*run)]() mutable {
    run_claude_cli(host, run_id, entry, run);
  }).detach();
  return {};
}

}  // namespace halvex::thread
