#include "cli/claude_cli.h"

#include <filesystem>

#include "framework/core/process.h"
#include "framework/core/text.h"

namespace halvex::cli {

Result<ClaudeLauncher> find_claude_cli(const Environment& env) {
  if (auto bin = env.get_text(kClaudeBinVariable)) return ClaudeLauncher{*bin, {}};

  // The one lookup rule of every PATH search: empty and relative entries are skipped, so a
  // `claude` lying in whatever folder the application was started from is never run.
  auto path = env.get("PATH");
  if (!path) return fail(std::string(kClaudeNotFound));
  if (auto program = find_program("claude", *path)) return ClaudeLauncher{utf8_lossy(*program), {}};
  return fail(std::string(kClaudeNotFound));
}

std::string absolute_program(const std::string& program) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(program, ec);
  return ec ? program : absolute.string();
}

std::string_view claude_model_alias(std::string_view model) {
  std::string lower(model);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("opus") != std::string::npos) return "opus";
  if (lower.find("sonnet") != std::string::npos) return "sonnet";
  return "haiku";
}

}  // namespace halvex::cli
