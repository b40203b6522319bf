/*
 * Parses version texts strictly and puts them in semantic-versioning order. Parsing peels the text
 * from the right: the build part is checked and dropped, the pre-release is split into
 * identifiers, and what remains has to be three numbers. The comparison relies on the parser
 * having refused leading zeros, because it compares numeric identifiers as text.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace halvex::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero (except "0" itself), fitting 64 bits.
std::optional<uint64_t> number(std::string_view s) {
  // "0" and "10" pass; "010" and the empty text do not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value past 64 bits, such as 18446744073709551616, is refused here rather than wrapped.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Splits at dots and refuses an empty part, so "beta..2" and "beta." both fail. The numeric rule
// bans leading zeros in the pre-release only: "1.0.0-01" is refused, "1.0.0+01" is accepted.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), identifier_char)) return std::nullopt;
    if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Numeric identifiers compare by value and rank below those with letters or dashes: "2" < "10" <
// "beta".
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // No leading zeros, so the longer number is the greater one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, text order of digits is also numeric order.
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above every pre-release of the same numbers.
  if (pre_release.empty() != other.pre_release.empty())
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  size_t n = std::min(pre_release.size(), other.pre_release.size());
  for (size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  // When all shared identifiers are equal, the longer list is greater: "beta" < "beta.1".
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // The build part goes first because it may contain a dash: in "1.2.3+a-b" that dash must not
  // start a pre-release.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
  // pre-release "rc-1".
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  size_t first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, first));
  auto minor = number(text.substr(first + 1, second - first - 1));
  auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major, v.minor = *minor, v.patch = *patch;
  return v;
}

}  // namespace halvex::updater
