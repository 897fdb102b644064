// common_controls.h: the version-6 common controls, loaded from the system
// alone.
#pragma once

#include <windows.h>

#include <string>

// The resource (type RT_MANIFEST) whose manifest asks for the version-6
// common controls. The process manifest (resource 1) names no dependency,
// so the loader probes for no assembly before WinMain: for a program with
// such a dependency it would also look in a folder named after the program
// with ".local" beside it, which anyone may make in a Downloads folder.
constexpr int kControlsManifest = 2;

// While alive, the version-6 common controls are active for the windows the
// process makes: an activation context made from the manifest resource of
// module, whose private assemblies are looked for in the system folder
// rather than beside the program, is activated, and the controls DLL is
// loaded through it and initialised for the classes in classes (ICC_*).
// Made after RestrictProcess. Where the system cannot make the context, the
// controls the system folder holds are used; nothing is loaded from
// anywhere else.
class KvCommonControls {
 public:
  KvCommonControls(HMODULE module, int manifest, DWORD classes);
  ~KvCommonControls();
  KvCommonControls(const KvCommonControls&) = delete;
  KvCommonControls& operator=(const KvCommonControls&) = delete;

  // The full path of the controls DLL that was loaded (in the side-by-side
  // store for the version-6 controls), empty when none was.
  std::string LoadedFrom() const;
  // InitCommonControlsEx of the loaded DLL; false when there is none.
  bool Register(DWORD classes) const;

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
  HMODULE library_ = nullptr;
};

// The full path of "<program>.local" when it exists beside the program
// (module), as a file or a folder; empty otherwise. Such a name redirects
// the loader's search for DLLs and side-by-side assemblies into a folder
// that other programs may have written.
std::string RedirectionBeside(HMODULE module);
