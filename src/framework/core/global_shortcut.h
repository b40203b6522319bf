#pragma once
// Desktop-wide keyboard shortcuts, registered while the application runs in the background. The
// window layer provides the implementation as a managed state; its presses and releases go to
// the handler the layer was built with. Main thread only.
#include "framework/core/accelerator.h"
#include "framework/core/result.h"

namespace halvex {

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Removes every shortcut this application registered.
  virtual void unregister_all() = 0;
  // Fails with a reason when the desktop refuses it (taken by another program, no X11 session).
  virtual Result<void> register_shortcut(const Accelerator& accelerator) = 0;
};

}  // namespace halvex
