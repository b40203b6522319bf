#pragma once
// Who the application is: its name, version and identifier, and the maker's service addresses.
// Plain constants, so commands can use them without the window layer.

namespace halvex {

inline constexpr const char* kProductName = "Halvex Desktop";
inline constexpr const char* kAppVersion = "0.9.6";
inline constexpr const char* kAppIdentifier = "com.halvex.desktop";

// The maker's services. Placeholders under a reserved test domain, kept here alone.
inline constexpr const char* kCloudApiHost = "api.halvex.example";
inline constexpr const char* kUpdateEndpoint = "https://updates.halvex.example/latest.json";

}  // namespace halvex
