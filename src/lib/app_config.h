#pragma once
// The application's static configuration: package information, the two windows, the page
// policy and the windows' permission lists for plugin commands.
#include "framework/gtk/app.h"
#include "lib/product.h"

namespace halvex {

extern const char* const kProductionPagePolicy;
extern const char* const kDevelopmentPagePolicy;

fw::AppConfig make_app_config();

}  // namespace halvex
