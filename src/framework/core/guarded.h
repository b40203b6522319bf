#pragma once
// A value behind a mutex that remembers when a holder failed while it held the lock ("broken").
// Callers decide what a broken value means for them; most answer an error instead of using it.
#include <exception>
#include <mutex>
#include <utility>

namespace halvex {

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class Lock {
   public:
    explicit Lock(Guarded& owner) : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_) owner_.broken_ = true;
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }
    bool broken() const { return owner_.broken_; }
    // Marks the value unusable, e.g. when an update was left half done.
    void mark_broken() { owner_.broken_ = true; }

   private:
    Guarded& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Lock lock() { return Lock(*this); }
  bool broken() const {
    std::lock_guard g(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
  bool broken_ = false;
};

}  // namespace halvex
