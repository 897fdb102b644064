// main.cpp: the process entry point of updater.exe.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/com_apartment.h"
#include "app/common_controls.h"
#include "app/messages.h"
#include "app/process_guard.h"
#include "app/update_run.h"

// No argument is used; the exit code is always 0.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // First of all, before COM or the common controls load anything by name.
  RestrictProcess();
  // A redirection beside the program would have the system look there for
  // what the shell and the controls load: the run ends before any window.
  const std::string redirection = RedirectionBeside(nullptr);
  if (!redirection.empty()) {
    KvString text;
    text.Format("プログラムと同じフォルダに %s があるため、実行を中止しました。",
                redirection.c_str());
    ReportFailure(ERROR_FILE_EXISTS, text.Text(), nullptr);
    return 0;
  }
  KvCommonControls controls(instance, kControlsManifest,
                            ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS);
  // COM for the folder browser, for the life of the process.
  KvComApartment com;
  return RunUpdate();
}
