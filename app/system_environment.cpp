// system_environment.cpp: KvSystemEnvironment, from userenv.dll.
#include "app/system_environment.h"

#include <windows.h>

#include <memory>

namespace {

using CreateBlockFn = BOOL(WINAPI*)(void** environment, HANDLE token, BOOL inherit);
using DestroyBlockFn = BOOL(WINAPI*)(void* environment);

// A library loaded by its full path in the system folder, freed on
// destruction. userenv.dll is not among the system's known DLLs, so it is
// neither imported nor loaded by its bare name.
class KvSystemLibrary {
 public:
  explicit KvSystemLibrary(const char* name) {
    char folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    const std::string path = std::string(folder) + "\\" + name;
    module_ = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  ~KvSystemLibrary() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  KvSystemLibrary(const KvSystemLibrary&) = delete;
  KvSystemLibrary& operator=(const KvSystemLibrary&) = delete;

  template <typename Fn>
  Fn Find(const char* function) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, function)));
  }

 private:
  HMODULE module_ = nullptr;
};

// The text in the ANSI code page; false when a character has no form there
// (a name or value that would come out changed is no name or value at all).
bool ToAnsi(const wchar_t* text, int count, std::string& out) {
  if (count == 0) {
    out.clear();
    return true;
  }
  BOOL lossy = FALSE;
  const int need = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, count, nullptr, 0,
                                         nullptr, &lossy);
  if (need <= 0 || lossy) return false;
  out.assign(static_cast<std::size_t>(need), '\0');
  return ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, count, &out[0], need, nullptr,
                               &lossy) == need &&
         !lossy;
}

}  // namespace

const KvSystemEnvironment* KvSystemEnvironment::Get() {
  static const std::unique_ptr<KvSystemEnvironment> environment = [] {
    std::unique_ptr<KvSystemEnvironment> read(new KvSystemEnvironment);
    KvSystemLibrary userenv("userenv.dll");
    const auto create = userenv.Find<CreateBlockFn>("CreateEnvironmentBlock");
    const auto destroy = userenv.Find<DestroyBlockFn>("DestroyEnvironmentBlock");
    void* block = nullptr;
    // No token: the system's variables alone; no inheritance: nothing of
    // this process's own environment.
    if (create == nullptr || destroy == nullptr || !create(&block, nullptr, FALSE) ||
        block == nullptr) {
      return std::unique_ptr<KvSystemEnvironment>();
    }
    for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry != L'\0';
         entry += ::lstrlenW(entry) + 1) {
      // NAME=VALUE; a name may begin with "=" (the drives' current folders).
      const wchar_t* sign = entry + 1;
      while (*sign != L'\0' && *sign != L'=') ++sign;
      if (*sign != L'=') continue;
      std::string name;
      std::string value;
      if (ToAnsi(entry, static_cast<int>(sign - entry), name) &&
          ToAnsi(sign + 1, ::lstrlenW(sign + 1), value)) {
        read->variables_.emplace_back(std::move(name), std::move(value));
      }
    }
    destroy(block);
    return read;
  }();
  return environment.get();
}

bool KvSystemEnvironment::Lookup(const char* name, std::string& value) const {
  for (const auto& variable : variables_) {
    if (::lstrcmpiA(variable.first.c_str(), name) == 0) {
      value = variable.second;
      return true;
    }
  }
  return false;
}
