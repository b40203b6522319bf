#pragma once
// The handle commands, hooks and worker threads hold of the running application: window lookup,
// managed state by type, app-wide events and the per-user folders.
#include "framework/gtk/app.h"

namespace halvex {

using ShellHandle = fw::AppHandle;
using fw::InvokeRequest;
using json = nlohmann::json;

}  // namespace halvex
