// ui.cpp: finding, reading and working the updater's windows from outside.
#include "ui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>

namespace e2e {

// Default limit for every wait here, in milliseconds (20000 = 20 s); it also bounds each
// SendMessageTimeoutA, so a hung window fails within it.
DWORD waitLimit = 20000;
// Left null, nothing is called; the UpdaterProcess destructor checks for null before calling it.
void (*beforeTeardown)() = nullptr;

// Output longer than 4095 characters is cut off, because vsnprintf stops at the buffer's end and
// still ends it with a null.
std::string Printf(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string WindowText(HWND window) {
  char buffer[2048] = {};
  DWORD_PTR length = 0;
  // With SMTO_ABORTIFHUNG the call returns zero when the target hangs or the limit passes, and
  // that becomes a Failure rather than a blocked driver; length receives the count of characters
  // copied.
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, waitLimit, &length)) {
    throw Failure(Printf("window %p does not answer WM_GETTEXT", static_cast<void*>(window)));
  }
  // Capping at 2047 keeps the string inside the buffer even if the reported length is larger.
  return std::string(buffer, std::min<size_t>(length, sizeof buffer - 1));
}

std::string ClassName(HWND window) {
  char buffer[256] = {};
  // If the call fails, the zeroed buffer gives an empty name.
  GetClassNameA(window, buffer, sizeof buffer);
  return buffer;
}

namespace {

// Returning TRUE keeps the enumeration going, so every window is collected.
BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  auto* list = reinterpret_cast<std::vector<HWND>*>(param);
  list->push_back(window);
  return TRUE;
}

}  // namespace

namespace {
// The native info reports the machine's real architecture even when this process runs under WoW64.
bool SystemIs64Bit() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}
}  // namespace

std::string SystemName() {
  BOOL wow64 = FALSE;
  // If this call fails, wow64 stays FALSE and the answer rests on the architecture alone.
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (!SystemIs64Bit()) return "32-bit Windows";
  if (wow64) return "64-bit Windows, 32-bit process (WoW64)";
  return sizeof(void*) == 8 ? "64-bit Windows, 64-bit process" : "64-bit Windows";
}

std::vector<Control> Controls(HWND window) {
  std::vector<HWND> all;
  // EnumChildWindows visits every descendant, not just direct children, hence the parent check
  // below.
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&all));
  std::vector<Control> controls;
  for (HWND child : all) {
    if (GetParent(child) != window) continue;  // only the dialog's own controls
    // Each control costs a WM_GETTEXT, which throws Failure if that control does not answer.
    controls.push_back({child, ClassName(child), GetDlgCtrlID(child), WindowText(child),
                        IsWindowEnabled(child) != FALSE});
  }
  return controls;
}

std::vector<std::string> StaticTexts(HWND window) {
  std::vector<std::string> texts;
  for (const Control& control : Controls(window)) {
    // The class name is compared case-insensitively, and statics with no text are dropped.
    if (lstrcmpiA(control.className.c_str(), "Static") == 0 && !control.text.empty()) {
      texts.push_back(control.text);
    }
  }
  return texts;
}

std::string Describe(HWND window) {
  // Checked first because WindowText on a destroyed window throws, and a failure report must not
  // fail in turn.
  if (!IsWindow(window)) return "  (window gone)\n";
  std::string out = Printf("  window class %s caption \"%s\"\n", ClassName(window).c_str(),
                           WindowText(window).c_str());
  for (const Control& c : Controls(window)) {
    out += Printf("    %s id %d%s \"%s\"\n", c.className.c_str(), c.id,
                  c.enabled ? "" : " (disabled)", c.text.c_str());
  }
  return out;
}

UpdaterProcess::UpdaterProcess(const std::string& exe, const std::string& folder,
                               const std::string& arguments) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // The quoted path is argv[0], so a path with spaces stays one argument; CreateProcessA needs a
  // writable command line, hence &commandLine[0].
  std::string commandLine = "\"" + exe + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info_)) {
    throw Failure(Printf("cannot start %s in %s (error %lu)", exe.c_str(), folder.c_str(),
                         GetLastError()));
  }
}

// Both are manual-reset events, so once set they stay set until reset; the test build finds them
// by these names.
PausedRun::PausedRun()
    : paused_(CreateEventA(nullptr, TRUE, FALSE, "KvUpdaterFaults.Paused")),
      resume_(CreateEventA(nullptr, TRUE, FALSE, "KvUpdaterFaults.Resume")) {
  if (paused_ == nullptr || resume_ == nullptr) throw Failure("cannot make the pause's events");
  // When the events already exist, CreateEventA opens them and ignores the initial state, so they
  // are reset explicitly.
  ResetEvent(paused_);
  ResetEvent(resume_);
}

PausedRun::~PausedRun() {
  // Setting resume first means a run still paused is not left waiting after the driver stops.
  SetEvent(resume_);
  CloseHandle(paused_);
  CloseHandle(resume_);
}

void PausedRun::WaitPaused() {
  // A timeout or a failed wait both count as no pause.
  if (WaitForSingleObject(paused_, waitLimit) != WAIT_OBJECT_0) throw Failure("the run did not pause");
}

void PausedRun::Resume() { SetEvent(resume_); }

UpdaterProcess::~UpdaterProcess() {
  // The remote blocks are freed while the process handle is still open.
  for (void* block : remote_) VirtualFreeEx(info_.hProcess, block, 0, MEM_RELEASE);
  // A nonzero uncaught-exception count means this destructor runs during unwinding from a failure,
  // so the hook sees the windows before the process ends.
  if (std::uncaught_exceptions() > 0 && Running() && beforeTeardown) beforeTeardown();
  if (Running()) {
    // Exit code 99 marks a process ended by the driver; the wait of up to 5 s lets it end before
    // the handles close.
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

bool UpdaterProcess::Running() const {
  // A zero timeout polls: WAIT_TIMEOUT means still running, while a signaled or failed wait counts
  // as ended.
  return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD UpdaterProcess::WaitExit() {
  // On timeout, every visible dialog of the process goes into the message.
  if (WaitForSingleObject(info_.hProcess, waitLimit) != WAIT_OBJECT_0) {
    std::string shown;
    for (HWND w : Windows()) shown += Describe(w);
    throw Failure("updater.exe did not end in time; windows shown:\n" + shown);
  }
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

DWORD UpdaterProcess::WaitExitSilently(const char* after) {
  // Unsigned DWORD subtraction keeps the elapsed time right across the tick count's wrap.
  DWORD start = GetTickCount();
  while (Running()) {
    std::vector<HWND> shown;
    for (HWND w : Windows()) {
      // Windows handed out before may still be closing, so only new ones count as shown.
      if (std::find(seen_.begin(), seen_.end(), w) == seen_.end()) shown.push_back(w);
    }
    if (!shown.empty()) {
      throw Failure(Printf("after %s updater.exe should end without a window, but shows:\n%s",
                           after, Describe(shown.front()).c_str()));
    }
    if (GetTickCount() - start > waitLimit) {
      throw Failure(Printf("after %s updater.exe did not end in time", after));
    }
    Sleep(50);
  }
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

namespace {

// EnumWindows passes only one LPARAM, so the process id and the results travel together in this
// struct.
struct WindowSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // "#32770" is the system dialog class, which both dialogs and message boxes use.
  if (pid == search->pid && IsWindowVisible(window) && ClassName(window) == "#32770") {
    search->found.push_back(window);
  }
  return TRUE;
}

}  // namespace

std::vector<HWND> UpdaterProcess::Windows() const {
  WindowSearch search{info_.dwProcessId, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND UpdaterProcess::WaitWindow(const char* what) {
  HWND result = nullptr;
  bool ended = false;
  // The first window not in seen_ ends the wait; if there is none, the process's end stops it
  // early.
  WaitFor([&] {
    for (HWND w : Windows()) {
      if (std::find(seen_.begin(), seen_.end(), w) == seen_.end()) {
        result = w;
        return true;
      }
    }
    ended = !Running();
    return ended;
  });
  // A window found just as the process ended still wins over the ended case.
  if (result) {
    // Recording the window makes the next WaitWindow look for a different one.
    seen_.push_back(result);
    return result;
  }
  if (ended) {
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    throw Failure(Printf("updater.exe ended (exit code %lu) while the driver waited for %s",
                         code, what));
  }
  throw Failure(Printf("no %s appeared in time", what));
}

HWND UpdaterProcess::WaitWindowCaption(const char* what, const std::string& caption) {
  HWND window = WaitWindow(what);
  if (WindowText(window) != caption) {
    throw Failure(Printf("expected %s with caption \"%s\", got:\n%s", what, caption.c_str(),
                         Describe(window).c_str()));
  }
  return window;
}

void UpdaterProcess::WaitGone(HWND window, const char* what) {
  // A window that is still alive but hidden counts as gone.
  if (!WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); })) {
    throw Failure(Printf("%s did not close", what));
  }
}

void* UpdaterProcess::Remote(const void* bytes, size_t size) {
  // The block stays allocated until the destructor, so the pointer stays valid for as long as this
  // object lives.
  void* block = VirtualAllocEx(info_.hProcess, nullptr, size, MEM_COMMIT | MEM_RESERVE,
                               PAGE_READWRITE);
  SIZE_T written = 0;
  if (!block || !WriteProcessMemory(info_.hProcess, block, bytes, size, &written) ||
      written != size) {
    throw Failure(Printf("cannot write %u bytes into updater.exe (error %lu)",
                         static_cast<unsigned>(size), GetLastError()));
  }
  remote_.push_back(block);
  return block;
}

void Press(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) {
    throw Failure(Printf("no button %d in:\n%s", id, Describe(dialog).c_str()));
  }
  if (!IsWindowEnabled(button)) {
    throw Failure(Printf("button %d is disabled in:\n%s", id, Describe(dialog).c_str()));
  }
  // WM_COMMAND with BN_CLICKED and the button's handle is the message a real click sends; posting
  // returns at once without knowing whether the dialog handled it.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void TypeInto(HWND dialog, int id, const std::string& text) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) throw Failure(Printf("no control %d to type into", id));
  DWORD_PTR ignored = 0;
  // The result of WM_SETTEXT is ignored; reading the text back below is the check.
  SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                      SMTO_ABORTIFHUNG, waitLimit, &ignored);
  std::string now = WindowText(control);
  if (now != text) {
    throw Failure(Printf("typed \"%s\" into control %d, it holds \"%s\"", text.c_str(), id,
                         now.c_str()));
  }
}

std::string ItemText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) throw Failure(Printf("no control %d in:\n%s", id, Describe(dialog).c_str()));
  return WindowText(control);
}

bool ItemEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control counts as disabled.
  return control && IsWindowEnabled(control);
}

int DefaultButton(HWND dialog) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(dialog, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, waitLimit, &result);
  // With a default button, the high word is DC_HASDEFID and the low word is its id (0x534B0001
  // gives 1); if the call times out, result stays 0 and so does the answer.
  return HIWORD(result) == DC_HASDEFID ? LOWORD(result) : 0;
}

}  // namespace e2e
