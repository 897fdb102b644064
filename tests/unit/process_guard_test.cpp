// process_guard_test.cpp: a DLL beside the program is loaded by name until
// the process restricts its DLL search, and never after. The restriction is
// for the life of the process, so the whole story is one test. Then the
// version-6 common controls come from the program's own manifest resource
// through an activation context, and a ".local" name beside the program is
// seen. This test program carries the updater's controls manifest as
// resource 2.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "app/common_controls.h"
#include "app/process_guard.h"

namespace {

// Built by the test build into the folder of this program.
constexpr char kPlanted[] = "kvplanted.dll";

TEST(ProcessGuard, DllBesideTheProgramIsNotLoadedByNameOnceRestricted) {
  HMODULE before = ::LoadLibraryA(kPlanted);
  ASSERT_NE(before, nullptr) << "the planted DLL must load by name before the restriction, "
                                "or this test shows nothing";
  EXPECT_NE(::GetProcAddress(before, "KvPlantedMarker"), nullptr);
  ::FreeLibrary(before);
  ASSERT_EQ(::GetModuleHandleA(kPlanted), nullptr) << "still loaded: the next load would not search";

  RestrictProcess();

  HMODULE after = ::LoadLibraryA(kPlanted);
  EXPECT_EQ(after, nullptr) << "the DLL beside the program was loaded by name";
  if (after != nullptr) ::FreeLibrary(after);

  // The system's own DLLs still load by name, from the system folder.
  HMODULE system = ::LoadLibraryA("version.dll");
  EXPECT_NE(system, nullptr);
  if (system != nullptr) ::FreeLibrary(system);

  const UINT mode = ::GetErrorMode();
  EXPECT_EQ(mode & SEM_FAILCRITICALERRORS, static_cast<UINT>(SEM_FAILCRITICALERRORS));
  EXPECT_EQ(mode & SEM_NOOPENFILEERRORBOX, static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

TEST(CommonControls, Version6FromTheProgramsOwnManifest) {
  // Made after the restriction, as WinMain makes them (the test above has
  // restricted this process already).
  KvCommonControls controls(::GetModuleHandleA(nullptr), kControlsManifest, ICC_PROGRESS_CLASS);
  // The version-6 controls live in the side-by-side store under the
  // Windows folder, in the assembly's own folder; without the context the
  // name gives the older ones of the system folder. (Wine's version-6 DLL
  // reports version 5 from DllGetVersion, so its place is what tells.)
  char windows[MAX_PATH];
  ASSERT_NE(::GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  const std::string store = std::string(windows) + "\\winsxs\\" +
                            (sizeof(void*) == 8 ? "amd64" : "x86") +
                            "_microsoft.windows.common-controls_6595b64144ccf1df_6.";
  const std::string loaded = controls.LoadedFrom();
  EXPECT_EQ(::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, loaded.c_str(),
                             static_cast<int>(std::min(loaded.size(), store.size())), store.c_str(),
                             static_cast<int>(store.size())),
            CSTR_EQUAL)
      << loaded;
  // The progress bar's class is there for the comparison's window.
  HWND bar = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               ::GetModuleHandleA(nullptr), nullptr);
  EXPECT_NE(bar, nullptr);
  if (bar != nullptr) ::DestroyWindow(bar);
}

TEST(CommonControls, RedirectionBesideTheProgramIsSeen) {
  char program[MAX_PATH];
  ASSERT_NE(::GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
  const std::string local = std::string(program) + ".local";
  ASSERT_EQ(RedirectionBeside(nullptr), "") << "left over from an earlier run: " << local;
  ASSERT_TRUE(::CreateDirectoryA(local.c_str(), nullptr));
  EXPECT_EQ(RedirectionBeside(nullptr), local) << "a folder";
  ::RemoveDirectoryA(local.c_str());
  HANDLE file = ::CreateFileA(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  EXPECT_EQ(RedirectionBeside(nullptr), local) << "an empty file, as the documentation has it";
  ::DeleteFileA(local.c_str());
  EXPECT_EQ(RedirectionBeside(nullptr), "");
}

}  // namespace
