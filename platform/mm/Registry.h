#pragma once
// The front's table of open handles: a handle is valid while it is in here.

#include <map>
#include <memory>
#include <mutex>

namespace kolebnik::mm {

// T may be only declared where the registry is a member: items are deleted
// through a function made where Add is, which sees T whole.
template <typename T>
class HandleRegistry {
  public:
    T* Add(std::unique_ptr<T> item) {
        std::lock_guard lock(mutex_);
        T* raw = item.get();
        items_.emplace(raw, Owned(item.release(), [](T* owned) { delete owned; }));
        return raw;
    }
    // The caller keeps the returned pointer only while it is the one thread
    // that may close the handle (the UI thread).
    T* Find(const void* handle) {
        std::lock_guard lock(mutex_);
        auto it = items_.find(static_cast<const T*>(handle));
        return it == items_.end() ? nullptr : it->second.get();
    }
    // The handle is no longer valid; its item goes to the caller (and is
    // destroyed outside the lock when the caller drops it).
    std::unique_ptr<T> Take(const T* item) {
        std::lock_guard lock(mutex_);
        auto it = items_.find(item);
        if (it == items_.end()) {
            return nullptr;
        }
        std::unique_ptr<T> taken(it->second.release());
        items_.erase(it);
        return taken;
    }

  private:
    using Owned = std::unique_ptr<T, void (*)(T*)>;

    std::mutex mutex_;
    std::map<const T*, Owned> items_;
};

// The item of a handle; none when there are no handles (no sound context).
template <typename T>
T* FindHandle(HandleRegistry<T>* handles, const void* handle) {
    return handles == nullptr ? nullptr : handles->Find(handle);
}

}  // namespace kolebnik::mm
