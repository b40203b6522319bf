#pragma once
// Reading a command's managed states and arguments out of an invoke, with the exact error texts
// the front end shows. The command binder reads each command's parameters through it, in
// declaration order, stopping at the first failure.
#include <memory>
#include <optional>
#include <string>

#include "framework/core/app_context.h"
#include "framework/core/json_read.h"

namespace halvex {

class CommandArgs {
 public:
  CommandArgs(const AppContext& app, const InvokeRequest& request)
      : app_(app), command_(request.command), args_(request.args), bytes_(request.bytes_payload) {}

  template <class T>
  Result<T> required(const char* key) const {
    auto raw = lookup(key);
    if (!raw) return fail(raw.error());
    if (!*raw) return fail(invalid(key, "command " + command_ + " missing required key " + key));
    auto value = json_read<T>(**raw);
    if (!value) return fail(invalid(key, value.error()));
    return value;
  }

  // Absent keys and JSON null both read as "absent".
  template <class T>
  Result<std::optional<T>> optional(const char* key) const {
    auto raw = lookup(key);
    if (!raw) return fail(raw.error());
    if (!*raw || (*raw)->is_null()) return std::optional<T>{};
    auto value = json_read<T>(**raw);
    if (!value) return fail(invalid(key, value.error()));
    return std::optional<T>(std::move(*value));
  }

  // A managed state by type; `field` names the parameter in the error text.
  template <class T>
  Result<std::shared_ptr<T>> state(const char* field) const {
    auto value = app_.state<T>();
    if (!value)
      return fail(std::string("state not managed for field `") + field + "` on command `" + command_ +
                  "`. You must call `.manage()` before using this command");
    return value;
  }

  const std::string& command() const { return command_; }

 private:
  Result<const json*> lookup(const char* key) const {
    if (bytes_)
      return fail(invalid(
          key, "command " + command_ + " expected a value for key " + key + " but the IPC call used a bytes payload"));
    if (!args_.is_object()) return static_cast<const json*>(nullptr);
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  std::string invalid(const char* key, const std::string& reason) const {
    return std::string("invalid args `") + key + "` for command `" + command_ + "`: " + reason;
  }

  const AppContext& app_;
  std::string command_;
  const json& args_;
  bool bytes_;
};

}  // namespace halvex
