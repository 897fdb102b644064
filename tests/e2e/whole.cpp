// whole.cpp: the product stays whole, old or new, whatever stops a run:
// a run cut off while it stages or in the middle of its moves (the test
// build updater_faults.exe ends itself there as a crash would), and a
// volume without room. Each row checks what the user sees and what the
// product holds afterwards.
#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fixture.h"
#include "sample.h"
#include "scenarios.h"
#include "ui.h"

namespace e2e {

namespace {

constexpr DWORD kCutOff = 0xDEAD;  // fault_points.cpp's exit code
std::string FaultsUpdater(const Context& c) { return Beside(c, "updater_faults.exe"); }

// Runs updater_faults.exe with option up to the point where it ends itself.
void RunCutOff(Context& c, Sample& s, const std::string& option) {
  UpdaterProcess p(FaultsUpdater(c), s.fixture.updateFolder(), option);
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  Press(dialog, IDOK);
  const DWORD code = p.WaitExit();
  Expect(code == kCutOff, Printf("the run with %s ended with 0x%lx, not as cut off", option.c_str(), code));
}

// Cut off once the first item is staged: the product is untouched; the
// next run removes the staging folder and delivers the whole update.
void CutOffWhileStaging(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  const Tree before = Snapshot(s.installed);
  RunCutOff(c, s, "--stop-after-staging=1");
  ExpectOld(before, s.installed, true);
  Expect(Exists(s.installed + "\\~kvupd.stage"), "the run cut off left no staging folder");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  ConfirmAndFinish(p, ExpectDialog(p, Caption(), s.installed), Caption());
  ExpectNew(s.installed);
}

// Cut off after the Nth move of the swap (of five: readme.txt moved aside,
// then the four files placed): the next run finds the journal, undoes the
// moves, says so once, with the product wholly old while it says it, and
// then delivers the whole update.
void CutOffAfterMove(Context& c, int n) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  const Tree before = Snapshot(s.installed);
  RunCutOff(c, s, Printf("--stop-after-move=%d", n));
  Expect(Exists(s.installed + "\\~kvupd.journal"), "the run cut off left no journal");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  Press(ExpectDialog(p, Caption(), s.installed), IDOK);
  HWND box = ExpectBox(p, "recovery box", Caption(), Printf(kRecovered, s.installed.c_str()));
  ExpectOld(before, s.installed, false);
  Answer(p, box, IDOK, "recovery box");
  HWND done = ExpectBox(p, "completion box", Caption(), kDone);
  Answer(p, done, IDOK, "completion box");
  ExpectExitCodeZero(p.WaitExitSilently("the completion box"));
  ExpectNew(s.installed);
}

// A byte count as the updater shows it: "1.5 MB (1,572,864 バイト)".
std::string SizeText(uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  const char* unit = bytes >= (1ull << 30) ? "GB" : bytes >= (1ull << 20) ? "MB" : "KB";
  const double scale = bytes >= (1ull << 30) ? (1ull << 30) : bytes >= (1ull << 20) ? (1ull << 20) : 1024;
  return Printf("%.1f %s", static_cast<double>(bytes) / scale, unit) + " (" + digits + " バイト)";
}

// A small volume of its own for its lifetime: a tmpfs mounted on the host
// and shown to Wine as a drive of its own, as a full USB stick or a full
// disk would be. Only root may mount; elsewhere mounted() is false.
class SmallVolume {
 public:
  SmallVolume(const std::string& root, const char* size) : root_(root) {
    const char* prefix = std::getenv("WINEPREFIX");
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Q'; letter <= 'Y' && drive_.empty(); ++letter) {
      if (!(drives & (1u << (letter - 'A')))) drive_ = std::string(1, letter) + ":";
    }
    if (prefix == nullptr || drive_.empty()) return;
    link_ = std::string(prefix) + "/dosdevices/" + static_cast<char>(drive_[0] - 'A' + 'a') + ":";
    MakeFolders(root_ + "\\volume");
    WriteWholeFile(root_ + "\\mount.sh",
                   "cd \"$(dirname \"$0\")\" || exit 1\n"
                   "if mount -t tmpfs -o size=" + std::string(size) + " kv-e2e-small volume && ln -sfn \"$PWD/volume\" '" + link_ +
                       "'; then touch mounted; else touch failed; fi\n");
    WriteWholeFile(root_ + "\\unmount.sh",
                   "cd \"$(dirname \"$0\")\" || exit 1\nrm -f '" + link_ + "'\numount volume\ntouch unmounted\n");
    if (!RunOnHost("/bin/sh", {root_ + "\\mount.sh"})) return;
    WaitFor([&] { return Exists(root_ + "\\mounted") || Exists(root_ + "\\failed"); });
    mounted_ = Exists(root_ + "\\mounted") && WaitFor([&] { return Total() != 0 && Total() < (64ull << 20); });
  }
  ~SmallVolume() {
    if (link_.empty() || !Exists(root_ + "\\mounted")) return;
    if (RunOnHost("/bin/sh", {root_ + "\\unmount.sh"})) {
      WaitFor([&] { return Exists(root_ + "\\unmounted"); });
    }
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& drive() const { return drive_; }
  uint64_t Free() const {
    ULARGE_INTEGER available;
    return GetDiskFreeSpaceExA((drive_ + "\\").c_str(), &available, nullptr, nullptr) ? available.QuadPart : 0;
  }

 private:
  uint64_t Total() const {
    ULARGE_INTEGER available, total;
    return GetDiskFreeSpaceExA((drive_ + "\\").c_str(), &available, &total, nullptr) ? total.QuadPart : 0;
  }

  std::string root_;
  std::string drive_;
  std::string link_;
  bool mounted_ = false;
};

// The product lives on a volume of 2 MiB; the update brings 3 MiB more:
// the user hears how much is needed and how much is free, and nothing
// changes.
void FullVolume(Context& c) {
  SmallVolume volume(c.root, "2m");
  if (!volume.mounted()) {
    c.notes.push_back("not run: this system mounts no volume of its own here (mount -t tmpfs needs root)");
    return;
  }
  const std::string installed = volume.drive() + "\\製品";
  MakeFolders(installed);
  Fixture f(c.root + "\\run");
  f.AddFiles(kDelivered);
  const std::string large(3u << 20, 'x');
  f.AddFile("ソフト\\大きな.bin", large);
  f.AddProfile(Profile(Guid(c), "", kFileList), ProfileIn::PakStored);
  f.Register(HKEY_LOCAL_MACHINE, Guid(c), installed);
  Seed(installed);
  uint64_t needed = large.size();
  for (const SampleFile& file : kDelivered) needed += std::strlen(file.bytes);
  const Tree before = Snapshot(installed);
  UpdaterProcess p(c.updater, f.updateFolder());
  Press(ExpectDialog(p, Caption(), installed), IDOK);
  const uint64_t free = volume.Free();
  ExpectErrorBox(c, p, Printf(kNoRoom, installed.c_str(), SizeText(needed).c_str(), SizeText(free).c_str()) +
                           kProductUnchanged);
  ExpectOld(before, installed, false);
}

// A file of the update that another program holds without sharing: its
// copy into the staging folder fails halfway through the items, and what
// was staged goes again; nothing of the update is delivered.
void UpdateFileHeld(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);
  const std::string held = s.fixture.updateFolder() + "\\ソフト\\データ.bin";
  HANDLE lock = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Expect(lock != INVALID_HANDLE_VALUE, "cannot hold " + held + " open");
  std::unique_ptr<void, decltype(&CloseHandle)> holder(lock, &CloseHandle);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  Press(ExpectDialog(p, Caption(), s.installed), IDOK);
  HWND box = ExpectNotDelivered(p, "ソフト\n  データ.bin");
  holder.reset();
  Answer(p, box, IDOK, "delivery error box");
  ExpectExitCodeZero(p.WaitExitSilently("the delivery error box"));
  untouched.CheckAsBefore();
}

// The product's readme.txt is taken by another program after the check
// for files in use, while the update is staged (the test build pauses after
// the last item): its move aside fails, every move before it is undone, and
// the user hears which file and that the product is as it was.
void HeldDuringTheSwap(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  const Tree before = Snapshot(s.installed);
  UpdaterProcess p(FaultsUpdater(c), s.fixture.updateFolder(), "--pause-after-staging=3");
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  PausedRun pause;
  Press(dialog, IDOK);
  pause.WaitPaused();
  const std::string readme = s.installed + "\\readme.txt";
  HANDLE lock = CreateFileA(readme.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Expect(lock != INVALID_HANDLE_VALUE, "cannot hold " + readme + " open");
  std::unique_ptr<void, decltype(&CloseHandle)> holder(lock, &CloseHandle);
  pause.Resume();
  ExpectErrorBox(c, p, Printf(kSwapUndone, "readme.txt"));
  holder.reset();
  ExpectOld(before, s.installed, false);
}

// The security descriptor's DACL of a file or folder, with its control
// bits: what decides who may write it.
struct Dacl {
  bool isProtected = false;
  std::string aces;  // the ACL's bytes
  std::string text;  // in the system's security descriptor language
};

Dacl DaclOf(const std::string& path) {
  DWORD needed = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  Expect(needed != 0 && GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION,
                                         reinterpret_cast<PSECURITY_DESCRIPTOR>(&buffer[0]), needed, &needed),
         "cannot read the permissions of " + path);
  auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(&buffer[0]);
  Dacl dacl;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  dacl.isProtected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present && acl != nullptr) {
    dacl.aces.assign(reinterpret_cast<const char*>(acl), acl->AclSize);
  }
  LPSTR text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    dacl.text = text;
    LocalFree(text);
  }
  return dacl;
}

// While the update is staged (the test build pauses there), the staging
// folder keeps its own protected permissions, which only administrators
// and SYSTEM may write; the delivered files then have what the destination
// folder gives a file made in it, not the staging folder's.
void Permissions(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  UpdaterProcess p(FaultsUpdater(c), s.fixture.updateFolder(), "--pause-after-staging=3");
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  PausedRun pause;
  Press(dialog, IDOK);
  pause.WaitPaused();
  const Dacl staging = DaclOf(s.installed + "\\~kvupd.stage");
  const Dacl staged = DaclOf(s.installed + "\\~kvupd.stage\\readme.txt");
  pause.Resume();
  HWND done = ExpectBox(p, "completion box", Caption(), kDone);
  Answer(p, done, IDOK, "completion box");
  ExpectExitCodeZero(p.WaitExitSilently("the completion box"));
  ExpectNew(s.installed);
  WriteWholeFile(s.installed + "\\made here.txt", "a file made in the destination");
  const Dacl fresh = DaclOf(s.installed + "\\made here.txt");
  RemoveTree(s.installed + "\\made here.txt");
  const Dacl delivered = DaclOf(s.installed + "\\readme.txt");
  c.notes.push_back("staging " + staging.text + "; staged " + staged.text + "; fresh " + fresh.text + "; delivered " + delivered.text);
  // Wine keeps of a DACL what the Unix modes can hold (the owner and
  // everyone), without the protection bit: what shows here is that the
  // staging folder grants everyone nothing, where a folder of the
  // destination lets everyone read.
  Expect(!staging.aces.empty() && staging.text.find(";;;WD)") == std::string::npos,
         "the staging folder lets everyone in: " + staging.text);
  Expect(delivered.text == fresh.text,
         "the delivered readme.txt has other permissions (" + delivered.text + ") than a file made in the destination (" +
             fresh.text + ")");
}

}  // namespace

const std::vector<Scenario>& WholeScenarios() {
  static const std::vector<Scenario> rows = {
      {"cut-off-while-staging", "the run ends as if cut off once the first item is staged; then a new run",
       CutOffWhileStaging},
      {"cut-off-after-move-1", "the run ends as if cut off after the first move of the swap; then a new run",
       [](Context& c) { CutOffAfterMove(c, 1); }},
      {"cut-off-after-move-2", "the same after the second move", [](Context& c) { CutOffAfterMove(c, 2); }},
      {"cut-off-after-move-3", "the same after the third move", [](Context& c) { CutOffAfterMove(c, 3); }},
      {"cut-off-after-move-5", "the same after the last move, before the journal is removed",
       [](Context& c) { CutOffAfterMove(c, 5); }},
      {"full-volume", "the install folder on a volume of 2 MiB, an update of more than 3 MiB", FullVolume},
      {"held-during-swap", "readme.txt taken by another program after the check, before its move",
       HeldDuringTheSwap},
      {"delivered-permissions", "the staging folder's permissions while paused, the delivered files' after",
       Permissions},
      {"update-file-held", "a file of the update's folder item held open by another program",
       UpdateFileHeld},
  };
  return rows;
}

}  // namespace e2e
