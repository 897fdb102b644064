// event.h: a named event (CreateEventA), held and closed on destruction.
#pragma once

#include <windows.h>

// The updater's single-instance event: a second run finds the first one's
// by its name.
class KvEvent {
 public:
  KvEvent() = default;
  ~KvEvent() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  KvEvent(const KvEvent&) = delete;
  KvEvent& operator=(const KvEvent&) = delete;

  // Manual reset, signalled. False when no handle could be had; when one
  // by that name was there, GetLastError says ERROR_ALREADY_EXISTS.
  bool Create(const char* name) {
    handle_ = ::CreateEventA(nullptr, TRUE, TRUE, name);
    return handle_ != nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};
