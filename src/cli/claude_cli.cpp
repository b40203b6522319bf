#include "cli/claude_cli.h"

#include <sys/stat.h>

#include <filesystem>

#include "framework/core/text.h"

namespace halvex::cli {

Result<ClaudeLauncher> find_claude_cli(const Environment& env) {
  if (auto bin = env.get_text(kClaudeBinVariable)) return ClaudeLauncher{*bin, {}};

  auto path = env.get("PATH");
  if (!path) return fail(std::string(kClaudeNotFound));
  size_t start = 0;
  while (start <= path->size()) {
    size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    std::filesystem::path dir(path->substr(start, end - start));
    start = end + 1;
    // An empty entry means the working folder. Relative entries are made absolute here, so the
    // caller starts exactly the file that was found wherever its child's working folder is.
    std::error_code ec;
    if (dir.empty() || dir.is_relative()) {
      auto cwd = std::filesystem::current_path(ec);
      if (ec) continue;
      dir = cwd / dir;
    }
    auto candidate = (dir / "claude").lexically_normal();
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return ClaudeLauncher{utf8_lossy(candidate.string()), {}};
  }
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
