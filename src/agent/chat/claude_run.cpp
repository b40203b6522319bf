#include "agent/chat/claude_run.h"

#include <filesystem>

#include "cli/claude_cli.h"
#include "cli/headless_run.h"
#include "framework/core/json_read.h"
#include "framework/core/text.h"

namespace halvex::agent {
namespace {

using nlohmann::json;

// The reply text gathered from the output: a spoken reply is a few sentences, a briefing a few
// pages; a CLI that keeps writing past this is stopped.
constexpr size_t kMaxReplyBytes = 4u << 20;
constexpr const char* kReplyTooLong = "The agent's reply is longer than 4 MiB.";

// Standard error as the agent reports it: line by line, each line followed by "\n", up to the
// first line that is not UTF-8.
std::string readable_error_lines(std::string_view error_output) {
  std::string text;
  while (!error_output.empty()) {
    size_t newline = error_output.find('\n');
    std::string_view line = error_output.substr(0, newline);
    if (utf8_lossy(line) != line) break;
    text.append(line);
    text.push_back('\n');
    if (newline == std::string_view::npos) break;
    error_output.remove_prefix(newline + 1);
  }
  return text;
}

}  // namespace

RunResult run_claude(const ReplyHost& host, const std::string& prompt, const std::optional<std::string>& session,
                     const AgentConfig& config, const std::function<void(const std::string&)>& on_piece) {
  // Filled by the line reader only while the run lasts, and read once it has ended.
  RunResult result;
  cli::HeadlessRunRequest request{
      .env = host.env, .args = reply_claude_args(cli::claude_model_alias(config.model), session), .prompt = prompt};
  if (host.work_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*host.work_dir, ec);
    request.cwd = host.work_dir->string();
  }
  auto run = cli::HeadlessRun::start(std::move(request));
  if (!run) {
    result.error = run.error();
    return result;
  }

  auto stop = [&](std::optional<std::string> error) {
    if (error) result.error = std::move(error);
    return false;
  };
  auto end = run->finish(*host.agent->cancel, [&](std::string_view raw) {
    if (utf8_lossy(raw) != raw) return stop(std::nullopt);
    auto line = trim_white_space(raw);
    if (!line.starts_with('{')) return true;
    if (json_nesting_exceeds(line)) return stop("The agent's output is nested too deeply to read.");
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return true;
    auto type = value.find("type");
    if (type == value.end() || !type->is_string()) return true;
    if (*type == "assistant") {
      auto message = value.find("message");
      if (message == value.end() || !message->is_object()) return true;
      auto content = message->find("content");
      if (content == message->end() || !content->is_array()) return true;
      for (const auto& item : *content) {
        if (!item.is_object() || item.value("type", json()) != "text") continue;
        auto text = item.find("text");
        if (text == item.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) continue;
        const auto& piece = text->get_ref<const std::string&>();
        if (result.reply.size() + piece.size() > kMaxReplyBytes) return stop(kReplyTooLong);
        result.reply += piece;
        on_piece(piece);
      }
    } else if (*type == "result") {
      auto text = value.find("result");
      if (text != value.end() && text->is_string() && !trim_white_space(text->get_ref<const std::string&>()).empty()) {
        if (text->get_ref<const std::string&>().size() > kMaxReplyBytes) return stop(kReplyTooLong);
        result.reply = text->get<std::string>();
      }
      auto id = value.find("session_id");
      if (id != value.end() && id->is_string()) result.session = id->get<std::string>();
    }
    return true;
  });
  result.error_output = readable_error_lines(end.error_output);
  return result;
}

}  // namespace halvex::agent
