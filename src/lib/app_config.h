#pragma once
// The application's static configuration: package information, the two windows, the page
// policy and the windows' permission lists for plugin commands.
#include "framework/gtk/app.h"

namespace halvex {

inline constexpr const char* kProductName = "Halvex Desktop";
inline constexpr const char* kAppVersion = "0.9.6";
inline constexpr const char* kAppIdentifier = "com.halvex.desktop";

extern const char* const kProductionPagePolicy;
extern const char* const kDevelopmentPagePolicy;

// The maker's services. Placeholders under a reserved test domain, kept here alone.
inline constexpr const char* kCloudApiHost = "api.halvex.example";
inline constexpr const char* kUpdateEndpoint = "https://updates.halvex.example/latest.json";

fw::AppConfig make_app_config();

}  // namespace halvex
