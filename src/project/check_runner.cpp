#include "project/check_runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "framework/core/json_write.h"
#include "framework/core/process.h"
#include "framework/core/text.h"
#include "project/path_rule.h"

namespace halvex::project {
namespace {

// Raw bytes kept per stream: more than the answer's tail plus the three bytes a cut character
// can take, so the kept part always decodes to the same tail as the whole stream would.
constexpr size_t kKeptPerStream = 32768;
// How long the pipes are still read after the shell ended; a background process that inherited
// them cannot hold the answer back for longer.
constexpr std::chrono::milliseconds kDrainAfterExit{2000};

// Whether a stream decodes to nothing but White_Space, followed chunk by chunk so that the
// answer is right even when only the stream's tail is kept.
class BlankWatch {
 public:
  void feed(std::string_view chunk) {
    if (!blank_) return;
    pending_.append(chunk);
    size_t complete = utf8_complete_prefix(pending_);
    if (!trim_white_space(utf8_lossy(std::string_view(pending_).substr(0, complete))).empty()) blank_ = false;
    pending_.erase(0, complete);
  }
  bool blank() const { return blank_ && pending_.empty(); }  // a cut-off sequence decodes to U+FFFD

 private:
  std::string pending_;
  bool blank_ = true;
};

}  // namespace

uint64_t check_time_limit(uint64_t requested_secs) {
  return std::min(std::max(requested_secs, kMinCheckSeconds), kMaxCheckSeconds);
}

std::string assemble_check_output(std::string_view out, std::string_view err, bool err_blank) {
  std::string text(out);
  if (!err_blank) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text.append(err);
  }
  if (text.size() <= kCheckOutputTail) return text;
  size_t from = text.size() - kCheckOutputTail;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  std::string cut(kEarlierOutputTrimmed);
  cut += '\n';
  cut.append(text, from, std::string::npos);
  return cut;
}

Result<CommandRun> run_shell_command(std::string_view cwd, std::string_view command, uint64_t timeout_secs,
                                     const std::atomic<bool>* cancel) {
  std::string_view line = trim_white_space(command);
  if (line.empty()) return fail("No command given.");
  // The argument would end at the NUL and the shell would run a different, shorter command.
  if (line.find('\0') != std::string_view::npos) return fail("A command can't contain a NUL character.");
  struct stat st {};
  if (cwd.empty() || cwd.front() != '/' || cwd.find('\0') != std::string_view::npos ||
      ::stat(std::string(cwd).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(std::string(kProjectFolderGone));

  const uint64_t limit = check_time_limit(timeout_secs);
  const auto start = std::chrono::steady_clock::now();

  SpawnOptions options;
  options.argv = {"sh", "-c", std::string(line)};
  options.cwd = std::string(cwd);
  options.stdin_mode = Stdio::Null;
  options.new_session = true;  // its own process group, so the time limit reaches grandchildren too

  BlankWatch err_watch;
  RunLimits limits;
  limits.timeout = std::chrono::seconds(limit);
  limits.max_output = kKeptPerStream;
  limits.keep = KeepOutput::Tail;
  limits.drain_after_exit = kDrainAfterExit;
  limits.cancel = cancel;
  limits.on_chunk = [&err_watch](int stream, std::string_view chunk) {
    if (stream == 2) err_watch.feed(chunk);
  };
  auto finished = run_process(std::move(options), limits);
  if (!finished) return fail("Couldn't start that command: " + finished.error());

  CommandRun run;
  run.timed_out = finished->timed_out;
  if (finished->exit_code) run.code = static_cast<int32_t>(*finished->exit_code);
  run.ok = !run.timed_out && !finished->cancelled && run.code == 0;
  run.output = run.timed_out
                   ? std::string(kCheckTimedOutText)
                   : assemble_check_output(utf8_lossy(finished->out), utf8_lossy(finished->err), err_watch.blank());
  run.duration_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return run;
}

Result<CommandRun> project_run_check(std::string_view cwd, std::string_view command, uint64_t timeout_secs) {
  if (trim_white_space(command).empty()) return fail("This project has no check command yet.");
  return run_shell_command(cwd, command, timeout_secs);
}

nlohmann::ordered_json to_json(const CommandRun& run) {
  nlohmann::ordered_json out;
  out["ok"] = run.ok;
  out["code"] = exit_code_json(run.code);
  out["timedOut"] = run.timed_out;
  out["durationMs"] = run.duration_ms;
  out["output"] = run.output;
  return out;
}

}  // namespace halvex::project
