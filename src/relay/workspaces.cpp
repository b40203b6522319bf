// The projects registered with the relay, kept in workspaces.json.
#include <mutex>

#include <nlohmann/json.hpp>

#include "framework/core/atomic_file.h"
#include "framework/core/json_read.h"
#include "framework/core/text.h"
#include "relay/relay_files.h"
#include "relay/replace_file.h"

namespace halvex::relay {
namespace {

// Two registrations at once must not both read the old file and drop each other's entry.
std::mutex workspaces_file_lock;

bool workspace_from_json(const json& value, RelayWorkspace& out) {
  if (!value.is_object()) return false;
  for (auto [key, slot] : {std::pair{"id", &out.id}, std::pair{"name", &out.name}, std::pair{"path", &out.path},
                           std::pair{"provider", &out.provider}}) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return false;
    *slot = it->get<std::string>();
  }
  return true;
}

}  // namespace

WorkspaceMap parse_workspaces(std::string_view text) {
  if (json_nesting_exceeds(text)) return {};
  auto doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return {};
  auto list = doc.find("workspaces");
  if (list == doc.end() || !list->is_object()) return {};
  WorkspaceMap out;
  for (const auto& [id, value] : list->items()) {
    RelayWorkspace entry;
    // One bad entry spoils the map as a whole: it is not this program's file any more.
    if (!workspace_from_json(value, entry)) return {};
    out.emplace(id, std::move(entry));
  }
  return out;
}

std::string workspaces_text(const WorkspaceMap& workspaces) {
  // Keys in ascending byte order at every level: "version" before "workspaces", projects by id,
  // and each project's own keys (id, name, path, provider) happen to be in that order too.
  json list = json::object();
  for (const auto& [id, w] : workspaces)
    list[id] = json{{"id", w.id}, {"name", w.name}, {"path", w.path}, {"provider", w.provider}};
  return json{{"version", 1}, {"workspaces", std::move(list)}}.dump(2);
}

Result<void> save_workspace(const std::filesystem::path& dir, const RelayWorkspace& workspace) {
  std::lock_guard hold(workspaces_file_lock);
  auto target = dir / "workspaces.json";
  WorkspaceMap map;
  if (auto text = read_whole_file(target)) map = parse_workspaces(*text);
  map.insert_or_assign(workspace.id, workspace);
  if (auto made = create_folders(dir, kRelayFolderMode); !made) return made;
  auto temp = dir / "workspaces.json.tmp";
  if (auto written = write_temp_file(temp, workspaces_text(map), kWorkspacesFileMode); !written) return written;
  return commit_temp_file(temp, target);
}

}  // namespace halvex::relay
