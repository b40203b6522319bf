#pragma once
// How long-running work reports to the front end without knowing about windows: the application
// passes the real emitter, tests pass a recorder.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvex {

// Payloads are ordered: keys reach the page in the order their record wrote them.
using EmitFn = std::function<void(const std::string& event, nlohmann::ordered_json payload)>;

// Event names join an area and a name with "://" and use only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace halvex
