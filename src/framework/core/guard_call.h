#pragma once
// The one catch-all around everything a page can reach: a command or plugin that throws answers
// an error instead of ending the process.
#include <exception>
#include <string>
#include <utility>

#include "framework/core/app_context.h"

namespace halvex {

template <class Fn>
void answer_failures(InvokeRequest& request, Fn&& fn) noexcept {
  try {
    std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    request.responder->reject(request.command + " failed: " + e.what());
  } catch (...) {
    request.responder->reject(request.command + " failed.");
  }
}

}  // namespace halvex
