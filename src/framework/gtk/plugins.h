#pragma once
// The plugins that come with the application layer.
#include <memory>

#include "framework/gtk/app.h"

namespace halvex::fw {

std::unique_ptr<Plugin> make_event_plugin();

}  // namespace halvex::fw
