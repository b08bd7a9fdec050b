#pragma once

#include <glib-object.h>

#include <utility>

namespace qb::shell::webview {

// Owns one reference of a GLib value and gives it back when it goes: a constructor, a `_new`
// or a `_ref` hands a reference to the handle, and no path out of a function leaks it.
template <typename T, void (*Release)(T*)>
class GHandle {
 public:
  GHandle() = default;
  // Takes over a reference the caller owns.
  explicit GHandle(T* owned) : value_(owned) {}
  ~GHandle() { reset(); }
  GHandle(GHandle&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  GHandle& operator=(GHandle&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  GHandle(const GHandle&) = delete;
  GHandle& operator=(const GHandle&) = delete;

  T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Hands the reference to a caller that takes it over.
  [[nodiscard]] T* release() { return std::exchange(value_, nullptr); }
  void reset(T* owned = nullptr) {
    if (value_) Release(value_);
    value_ = owned;
  }

 private:
  T* value_ = nullptr;
};

namespace detail {
template <typename T>
void unref_object(T* object) {
  g_object_unref(object);
}
inline void unref_bytes(GBytes* bytes) { g_bytes_unref(bytes); }
}  // namespace detail

template <typename T>
using GObjectHandle = GHandle<T, detail::unref_object<T>>;
using GBytesHandle = GHandle<GBytes, detail::unref_bytes>;

// A new handle on an object someone else owns: adds a reference of its own.
template <typename T>
GObjectHandle<T> share_object(T* borrowed) {
  return GObjectHandle<T>(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
}

}  // namespace qb::shell::webview
