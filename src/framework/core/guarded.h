#pragma once
// A value behind a mutex that remembers when a holder failed while it held the lock ("broken").
// Callers decide what a broken value means for them; most answer an error instead of using it.
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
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
    Lock(Guarded& owner, std::unique_lock<std::timed_mutex> held)
        : owner_(owner), lock_(std::move(held)), exceptions_(std::uncaught_exceptions()) {}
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
    std::unique_lock<std::timed_mutex> lock_;
    int exceptions_;
  };

  Lock lock() { return Lock(*this); }
  // Waits at most `timeout` for the lock; nothing when a holder kept it that long.
  std::optional<Lock> try_lock_for(std::chrono::milliseconds timeout) {
    std::unique_lock held(mutex_, timeout);
    if (!held.owns_lock()) return std::nullopt;
    return std::optional<Lock>(std::in_place, *this, std::move(held));
  }
  bool broken() const {
    std::lock_guard g(mutex_);
    return broken_;
  }

 private:
  mutable std::timed_mutex mutex_;
  T value_;
  bool broken_ = false;
};

}  // namespace halvex
