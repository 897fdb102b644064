// pak_key_file_win32.cpp: a passphrase read from the console (CONIN$,
// whatever standard input is) with its echo off, in UTF-16 and taken as
// UTF-8, so that the same typed passphrase opens the same key on Windows and
// on Linux.
#include "tools/pak/pak_key_file.h"

#include <windows.h>

#include <vector>

#include "platform/crypto.h"
#include "sign/key_files.h"
#include "tools/pak/pak_cli.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

// The console's input, its mode put back when it goes.
class ConsoleInput {
 public:
  ConsoleInput()
      : handle_(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {
    open_ = handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &saved_);
  }
  ~ConsoleInput() {
    if (quiet_) SetConsoleMode(handle_, saved_);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  bool Open() const { return open_; }
  HANDLE Handle() const { return handle_; }
  // Line input with Ctrl-C processed by the system, echo off.
  bool Quiet() {
    quiet_ = SetConsoleMode(handle_, (saved_ | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT) != 0;
    return quiet_;
  }

 private:
  HANDLE handle_;
  DWORD saved_ = 0;
  bool open_ = false;
  bool quiet_ = false;
};

}  // namespace

bool AskPassphrase(const std::string& prompt, std::string& passphrase, std::string& why) {
  passphrase.clear();
  ConsoleInput console;
  if (!console.Open()) {
    why = "there is no console to ask on";
    return false;
  }
  if (!console.Quiet()) {
    why = "the console cannot be read: " + LastSystemError();
    return false;
  }
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  std::vector<wchar_t> line;
  kvcrypto::WipedOnExit<std::vector<wchar_t>> wipeLine(line);
  line.reserve(key_files::kMaxPassphraseBytes + 2);
  wchar_t chunk[64];
  bool ended = false;
  std::string failure;
  while (!ended && line.size() <= key_files::kMaxPassphraseBytes) {
    DWORD got = 0;
    const BOOL read = ReadConsoleW(console.Handle(), chunk, 64, &got, nullptr);
    const DWORD error = GetLastError();
    if (Interrupted() || (got == 0 && error == ERROR_OPERATION_ABORTED)) {
      kvcrypto::Wipe(chunk, sizeof chunk);
      std::fprintf(stderr, "\n");
      throw Interruption();
    }
    if (!read) {
      failure = LastSystemError();
      break;
    }
    if (got == 0) break;  // the end of the console's input
    for (DWORD i = 0; i < got && !ended; ++i) {
      if (chunk[i] == L'\r' || chunk[i] == L'\n') {
        ended = true;
      } else {
        line.push_back(chunk[i]);
      }
    }
  }
  kvcrypto::Wipe(chunk, sizeof chunk);
  std::fprintf(stderr, "\n");
  if (!failure.empty()) {
    why = "the console cannot be read: " + failure;
    return false;
  }
  if (line.size() > key_files::kMaxPassphraseBytes) {
    why = "the passphrase is longer than " + std::to_string(key_files::kMaxPassphraseBytes) + " characters";
    return false;
  }
  if (line.empty()) return true;
  const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) {
    why = "the passphrase has no UTF-8 form";
    return false;
  }
  passphrase.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &passphrase[0], n, nullptr, nullptr);
  return true;
}

}  // namespace paktool
