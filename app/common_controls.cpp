// common_controls.cpp: KvCommonControls and the check for redirection.
#include "app/common_controls.h"

#include <commctrl.h>

namespace {

std::string SystemFolder() {
  char folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(folder, length);
}

std::string ModulePath(HMODULE module) {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(module, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

}  // namespace

KvCommonControls::KvCommonControls(HMODULE module, int manifest, DWORD classes) {
  const std::string source = ModulePath(module);
  const std::string system = SystemFolder();
  if (!source.empty() && !system.empty()) {
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID |
                      ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
    request.lpSource = source.c_str();
    request.hModule = module;
    request.lpResourceName = MAKEINTRESOURCEA(manifest);
    // Private assemblies would be looked for beside the program; the system
    // folder holds none of the controls' name, and nobody else writes there.
    request.lpAssemblyDirectory = system.c_str();
    context_ = ::CreateActCtxA(&request);
    if (context_ != INVALID_HANDLE_VALUE) active_ = ::ActivateActCtx(context_, &cookie_) != FALSE;
  }
  // By its bare name: the search is the system folder's alone by now, and an
  // active context turns the name into the version-6 assembly's file.
  library_ = ::LoadLibraryA("comctl32.dll");
  Register(classes);
}

KvCommonControls::~KvCommonControls() {
  // The library stays: windows of its classes may outlive this holder until
  // the process ends.
  if (active_) ::DeactivateActCtx(0, cookie_);
  if (context_ != INVALID_HANDLE_VALUE) ::ReleaseActCtx(context_);
}

std::string KvCommonControls::LoadedFrom() const {
  return library_ == nullptr ? std::string() : ModulePath(library_);
}

bool KvCommonControls::Register(DWORD classes) const {
  if (library_ == nullptr) return false;
  const auto init = reinterpret_cast<InitFn>(
      reinterpret_cast<void*>(::GetProcAddress(library_, "InitCommonControlsEx")));
  if (init == nullptr) return false;
  INITCOMMONCONTROLSEX controls = {sizeof controls, classes};
  return init(&controls) != FALSE;
}

std::string RedirectionBeside(HMODULE module) {
  const std::string program = ModulePath(module);
  if (program.empty()) return std::string();
  const std::string redirection = program + ".local";
  return ::GetFileAttributesA(redirection.c_str()) != INVALID_FILE_ATTRIBUTES ? redirection
                                                                               : std::string();
}
