#pragma once
// The one owner of a GObject reference: unreferenced when the owner goes, moved but never
// copied (take another reference with `share`).
#include <glib-object.h>

#include <utility>

namespace halvex {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a reference of its own to an object somebody else owns.
  static GObjectPtr share(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace halvex
