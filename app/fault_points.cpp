// fault_points.cpp: a test build of the updater (updater_faults.exe and
// updater_signed_faults.exe, never shipped) that stops as if cut off, by
// TerminateProcess, or waits, where its command line says:
//   --stop-after-staging=N   cut off once the Nth item is staged
//   --stop-after-move=N      cut off once the Nth move of the swap is made
//   --pause-after-staging=N  once the Nth item is staged, and before it is
//                            checked, signals the event KvUpdaterFaults.Paused
//                            and waits (a minute at most) for
//                            KvUpdaterFaults.Resume
// so that the tests can show what a run cut off leaves, and what the next
// run makes of it, or act at a moment they could not otherwise catch. The
// program that ships is built with no_fault_points.cpp instead and has no
// such switch.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "app/delivery.h"

namespace {

// The N of "--name=N" on the command line, 0 when it is not there.
std::size_t Option(const char* name) {
  const char* line = ::GetCommandLineA();
  const char* at = std::strstr(line, name);
  if (at == nullptr) return 0;
  return static_cast<std::size_t>(std::strtoul(at + std::strlen(name), nullptr, 10));
}

void Pause() {
  const HANDLE paused = ::CreateEventA(nullptr, TRUE, FALSE, "KvUpdaterFaults.Paused");
  const HANDLE resume = ::CreateEventA(nullptr, TRUE, FALSE, "KvUpdaterFaults.Resume");
  if (paused != nullptr) ::SetEvent(paused);
  if (resume != nullptr) ::WaitForSingleObject(resume, 60000);
  if (paused != nullptr) ::CloseHandle(paused);
  if (resume != nullptr) ::CloseHandle(resume);
}

}  // namespace

void AtFaultPoint(FaultPoint point, std::size_t count) {
  const bool staged = point == FaultPoint::kItemStaged;
  if (count == Option(staged ? "--stop-after-staging=" : "--stop-after-move=")) {
    ::TerminateProcess(::GetCurrentProcess(), 0xDEAD);
  }
  if (staged && count == Option("--pause-after-staging=")) Pause();
}
