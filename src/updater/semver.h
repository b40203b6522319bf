#pragma once
// Version numbers of the form MAJOR.MINOR.PATCH with an optional pre-release ("-beta.2") and
// build part ("+abc"), ordered the way semantic versioning orders them. A leading "v" is allowed.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::updater {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

  // Build metadata never takes part in the order.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// nullopt when the text is not such a version.
std::optional<Version> parse_version(std::string_view text);

}  // namespace halvex::updater
