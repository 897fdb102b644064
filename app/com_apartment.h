// com_apartment.h: COM on this thread (CoInitializeEx), for as long as the
// holder lives.
#pragma once

#include <windows.h>
#include <objbase.h>

// A single-threaded apartment, as the shell's folder browser asks; left
// again on destruction when it was entered.
class KvComApartment {
 public:
  KvComApartment()
      : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                                            COINIT_DISABLE_OLE1DDE))) {}
  ~KvComApartment() {
    if (initialised_) ::CoUninitialize();
  }
  KvComApartment(const KvComApartment&) = delete;
  KvComApartment& operator=(const KvComApartment&) = delete;

 private:
  bool initialised_;
};
