/*
 * Reads loosely typed model arguments into plain values and shapes text for the tools' answers.
 * The argument readers give a neutral value instead of throwing, so a caller that must tell a
 * missing string from an empty one has to look at the JSON itself.
 */
#include "local_agent/tool_text.h"

namespace halvex::local_agent {

namespace {

constexpr std::string_view kBulkyFolders[] = {".git",   "node_modules", "target", "dist",  "build", "out",
                                              "bin",    "obj",          ".next",  ".venv", "venv",  "__pycache__",
                                              ".cache", "Library",      "Temp",   ".vs",   ".idea"};

// Folds only A to Z, independent of the locale; all other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool bulky_folder_name(std::string_view name) {
  if (name == ".git") return true;
  for (std::string_view bulky : kBulkyFolders)
    if (ascii_iequal(name, bulky)) return true;
  return false;
}

std::string trim_tool_output(std::string_view text, size_t max_chars) {
  // Characters are counted by their first byte, so a cut never splits one.
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Tested when a further character begins, so a text of exactly max_chars is returned whole:
    // with a limit of 3, "abc" stays and "abcd" becomes "abc" plus the marker, which comes on top
    // of the limit.
    if (chars == max_chars) return std::string(text.substr(0, i)) + "\n\u2026 trimmed";
    ++chars;
  }
  return std::string(text);
}

std::string string_arg(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return {};
  auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool true_arg(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return false;
  auto it = arguments.find(key);
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

std::optional<uint64_t> positive_integer(const nlohmann::json& value) {
  // The JSON parser stores non-negative whole numbers as unsigned, so the signed branch serves
  // negatives and values built from signed C++ integers.
  if (value.is_number_unsigned()) {
    auto n = value.get<uint64_t>();
    if (n >= 1) return n;
  } else if (value.is_number_integer()) {
    auto n = value.get<int64_t>();
    if (n >= 1) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::string backticked(std::string_view name) { return "`" + std::string(name) + "`"; }

}  // namespace halvex::local_agent
