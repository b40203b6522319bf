/*
 * Reads command arguments from the request's JSON: plugin_arg reports a missing or unreadable key
 * as an error to reject with, plugin_arg_or hides both behind a default.
 */
#pragma once
// Small helpers shared by the plugins.
#include <string>

#include "framework/core/json_read.h"
#include "framework/gtk/app.h"

namespace halvex::fw {

template <class T>
Result<T> plugin_arg(const InvokeRequest& req, const char* key) {
  auto it = req.args.is_object() ? req.args.find(key) : req.args.end();
  // An explicit null counts as present here and goes on to json_read.
  if (it == req.args.end())
    return fail(std::string("invalid args `") + key + "` for command `" + req.command + "`: missing required key " +
                key);
  auto v = json_read<T>(*it);
  if (!v) return fail(std::string("invalid args `") + key + "` for command `" + req.command + "`: " + v.error());
  return v;
}

template <class T>
T plugin_arg_or(const InvokeRequest& req, const char* key, T fallback) {
  auto it = req.args.is_object() ? req.args.find(key) : req.args.end();
  // Null means "not given", so the page may pass it for any optional argument.
  if (it == req.args.end() || it->is_null()) return fallback;
  auto v = json_read<T>(*it);
  return v ? *v : fallback;
}

inline std::string not_allowed(const InvokeRequest& req) { return "Command " + req.command + " not allowed by ACL"; }

}  // namespace halvex::fw
