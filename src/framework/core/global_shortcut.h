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
  // Takes the shortcut in place of the one held. Fails with a reason when it is refused (a key
  // without a modifier, taken by another program, no X11 session); the held one then stays.
  virtual Result<void> register_shortcut(const Accelerator& accelerator) = 0;
};

}  // namespace halvex
