#pragma once
// The plugins that come with the application layer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/app.h"

namespace halvex::fw {

std::unique_ptr<Plugin> make_event_plugin();

// Runs in the instance that is already running, on the main thread, each time a later launch
// hands over its command-line arguments and working folder.
using SingleInstanceCallback =
    std::function<void(const AppHandle&, const std::vector<std::string>& argv, const std::string& cwd)>;
// Register it first: a later launch exits (status 0) while its plugins initialise, before any
// window exists.
std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceCallback callback);

}  // namespace halvex::fw
