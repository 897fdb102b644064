// registry_key.cpp: KvRegistryKey.
#include "app/registry_key.h"

#include <cstdint>
#include <string>
#include <utility>

#include "app/registry_view.h"
#include "app/system_environment.h"

namespace {
// A value that keeps changing size between the size query and the read is
// given up after this many attempts.
constexpr int kReadAttempts = 4;

// Expands the %NAME% references of an expandable value with the system's
// variables alone. From the 64-bit view, %ProgramFiles% and
// %CommonProgramFiles% mean the 64-bit folders, which the system's
// variables of a 32-bit process name otherwise.
bool Expand(const KvString& value, bool view64, KvString& out) {
  const KvSystemEnvironment* system = KvSystemEnvironment::Get();
  if (system == nullptr) return false;
  const KvVariableValue lookup = [system](const char* name, std::string& text) {
    return system->Lookup(name, text);
  };
  if (!view64) {
    out = ExpandVariables(value.Text(), lookup);
    return true;
  }
  const KvString meant = WithVariablesOf64BitView(value.Text(), [&](const char* name) {
    std::string ignored;
    return lookup(name, ignored);
  });
  out = ExpandVariables(meant.Text(), lookup);
  return true;
}
}  // namespace

KvRegistryKey::~KvRegistryKey() { Close(); }

bool KvRegistryKey::Open(HKEY root, const char* subKey, REGSAM view) {
  Close();
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, subKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  handle_ = key;
  // Without a view flag a process sees the view of its own width.
  view64_ = (view & KEY_WOW64_64KEY) != 0 ||
            ((view & KEY_WOW64_32KEY) == 0 && sizeof(void*) == 8);
  return true;
}

bool KvRegistryKey::QueryString(const char* valueName, KvString& out) {
  if (handle_ == nullptr) return false;
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExA(handle_, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    KvString value;
    // The stored bytes need not end in a NUL; the buffer has room for one more.
    char* buffer = value.Room(static_cast<int32_t>(size));
    DWORD got = static_cast<DWORD>(value.Capacity());
    const LONG status = ::RegQueryValueExA(handle_, valueName, nullptr, &type,
                                           reinterpret_cast<BYTE*>(buffer), &got);
    if (status == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    value.TakeWritten(static_cast<int32_t>(got));  // also ends a value without its NUL
    if (type == REG_EXPAND_SZ) return Expand(value, view64_, out);
    out = std::move(value);
    return true;
  }
  return false;
}

void KvRegistryKey::Close() {
  if (handle_ != nullptr) ::RegCloseKey(handle_);
  handle_ = nullptr;
}
