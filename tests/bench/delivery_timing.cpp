// delivery_timing.cpp: times the updater's delivery of one update item (a
// folder of many files, or one large file) against the delivery it replaced,
// the shell's copy straight into the destination followed by a comparison
// with the update, and times the parts of both. Windows only;
// scripts/bench-delivery.sh runs it under Wine and prints the table.
//
// Every mode but prep and clear runs in ROOT\update, as the updater runs in
// the update folder, and names the item as update.ini lists it: data (a
// folder) or data.bin (a file). Each prints one line: the mode, its seconds.
//
//   prep ROOT FILES BYTES  makes the update (ROOT\update\data.bin for one
//                          file, else FILES files of BYTES each in
//                          ROOT\update\data), copies it with the shell into
//                          ROOT\installed, and writes its manifest to
//                          ROOT\manifest.sig
//   copy-compare ROOT      the former delivery: the shell's copy of the item
//                          into ROOT\delivered, then Arrived
//   staged ROOT            DeliverFiles into ROOT\delivered, unsigned; also
//                          the time of each of its parts (below)
//   staged-signed ROOT     DeliverFiles into ROOT\delivered with the manifest
//   signed-precheck ROOT   ItemIsSigned, the updater's check of the update's
//                          files against the manifest before its dialog
//   shell-copy ROOT        the shell's copy alone, into ROOT\delivered
//   shell-copy-staging ROOT  the same into a folder with the staging folder's
//                          permissions, as the delivery stages
//   compare ROOT           Arrived alone: the update against ROOT\installed
//   checks ROOT            the steps the delivery takes before its copy, in
//                          its order and with its calls: the way to the
//                          destination, the item, a swap left behind, the
//                          files in use, the free space, the staging folder
//   swap ROOT              the switch alone: the item staged by the shell
//                          (not timed) in ROOT\delivered, then the journal's
//                          moves and their end; also the time of each part
//   renames ROOT           the same files staged, then each moved into place
//                          by MoveFileExA alone: the moves without the
//                          journal, the checks for links and the permissions
//   hash-memory ROOT       SHA-256 of 256 MiB in memory, in the pieces the
//                          delivery reads (64 KiB) and in 1 MiB pieces
//   hash-two-threads ROOT  the item's files hashed as the check before the
//                          dialog hashes them, by two threads at once
//   clear ROOT             removes ROOT
//
// The signed modes read the manifest before their timer starts, as the
// updater reads update.sig before its dialog; it is made once by prep
// because hashing the update there would fill the page cache that a cold
// run is meant to find empty. ROOT\delivered is made before the timer and
// removed after it.
//
// The tool is built with its own AtFaultPoint in place of the shipped
// program's empty one (app/no_fault_points.cpp): it notes when the delivery
// has staged its item and when it has made each move, so that a staged run
// also tells its parts: the checks and the shell's copy into the staging
// folder; the check of what was staged, the plan, the journal and the first
// move; the other moves; the end (journal and folders removed).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/delivery.h"
#include "app/signed_update.h"
#include "paths/kvpath.h"
#include "paths/swap.h"
#include "paths/tree_walk.h"
#include "platform/crypto.h"
#include "platform/platform.h"
#include "sign/update_files.h"
#include "sign/update_manifest.h"

namespace {

const char kCaption[] = "delivery_timing";
// The flags of the updater's copy: FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS |
// FOF_NOCONFIRMMKDIR.
constexpr FILEOP_FLAGS kDeliveryCopyFlags = 0x0310;
// The flags of the tool's own copies and removals, which are not timed.
constexpr FILEOP_FLAGS kQuietFlags =
    FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT | FOF_NOERRORUI;
// The staging folder's permissions as the delivery sets them: files staged
// in it inherit them, and each placed file has them replaced by what the
// destination passes on, which is part of what the switch costs.
constexpr char kStagingSecurity[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

double Seconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool ShellOperation(UINT operation, const std::string& from, const std::string& to,
                    FILEOP_FLAGS flags = kQuietFlags) {
  const std::string fromList = from + std::string(2, '\0');
  const std::string toList = to + std::string(2, '\0');
  SHFILEOPSTRUCTA request = {};
  request.wFunc = operation;
  request.pFrom = fromList.c_str();
  request.pTo = to.empty() ? nullptr : toList.c_str();
  request.fFlags = flags;
  return SHFileOperationA(&request) == 0 && !request.fAnyOperationsAborted;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The update's one item as update.ini lists it, relative to ROOT\update.
std::string Item(const std::string& root) {
  return Exists(root + "\\update\\data.bin") ? "data.bin" : "data";
}

bool WriteBytes(const std::string& path, unsigned long long bytes, std::vector<char>& pattern) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (unsigned long long left = bytes; ok && left > 0;) {
    const DWORD n = static_cast<DWORD>(left < pattern.size() ? left : pattern.size());
    DWORD written = 0;
    pattern[0] = static_cast<char>(pattern[0] + 1);  // no two pieces alike
    ok = WriteFile(file, pattern.data(), n, &written, nullptr) && written == n;
    left -= n;
  }
  CloseHandle(file);
  return ok;
}

std::string ManifestPath(const std::string& root) { return root + "\\manifest.sig"; }

// The manifest of the update's item as pak sign would write it, with a
// signature nobody checks here: the delivery compares files, not signatures.
bool WriteManifest(const std::string& root) {
  if (!SetCurrentDirectoryA((root + "\\update").c_str())) return false;
  update_manifest::Manifest manifest;
  std::string problem;
  if (!update_files::ItemFiles(Item(root), manifest.files, problem) ||
      !update_manifest::SortFiles(manifest.files, nullptr)) {
    std::fprintf(stderr, "cannot list the update's files: %s\n", problem.c_str());
    return false;
  }
  kvcrypto::RawSignature signature;
  signature.fill(1);
  const std::string text =
      update_manifest::WithSignature(update_manifest::Text(manifest), signature);
  FILE* file = std::fopen(ManifestPath(root).c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

bool ReadManifest(const std::string& root, update_manifest::Manifest& manifest) {
  FILE* file = std::fopen(ManifestPath(root).c_str(), "rb");
  if (file == nullptr) return false;
  std::string bytes;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, n);
  }
  std::fclose(file);
  std::string signedPart;
  kvcrypto::RawSignature signature;
  update_manifest::Reading reading = update_manifest::Parse(bytes, &signedPart, &signature);
  if (reading.status != update_manifest::Status::kOk) {
    std::fprintf(stderr, "%s: %s\n", ManifestPath(root).c_str(), reading.reason.c_str());
    return false;
  }
  manifest = std::move(reading.manifest);
  return true;
}

int Prepare(const std::string& root, int files, unsigned long long each) {
  if (Exists(root)) ShellOperation(FO_DELETE, root, "");
  const std::string update = root + "\\update";
  const std::string installed = root + "\\installed";
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA(update.c_str(), nullptr);
  CreateDirectoryA(installed.c_str(), nullptr);
  std::vector<char> pattern(1 << 20);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 + 3);
  std::string item = update + "\\data.bin";
  if (files == 1) {
    if (!WriteBytes(item, each, pattern)) return 1;
  } else {
    item = update + "\\data";
    CreateDirectoryA(item.c_str(), nullptr);
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "\\%04d.bin", i);
      if (!WriteBytes(item + name, each, pattern)) return 1;
    }
  }
  const double start = Seconds();
  if (!ShellOperation(FO_COPY, item, installed)) return 1;
  std::printf("%d file(s) of %llu bytes; the shell's copy took %.2f s\n", files, each,
              Seconds() - start);
  return WriteManifest(root) ? 0 : 1;
}

// The destination of a delivery, made afresh and empty before the timer, as
// the updater's dialog leaves a folder the user chose.
std::string FreshDestination(const std::string& root) {
  const std::string to = root + "\\delivered";
  if (Exists(to)) ShellOperation(FO_DELETE, to, "");
  CreateDirectoryA(to.c_str(), nullptr);
  return to;
}

int Report(const char* mode, double start, bool ok, const char* failure) {
  std::printf("%s %.3f s%s\n", mode, Seconds() - start, ok ? "" : failure);
  return ok ? 0 : 1;
}

int CopyCompare(const std::string& root) {
  const std::string to = FreshDestination(root);
  const KvString from = ShellPath(Item(root).c_str());
  const double start = Seconds();
  const bool copied = ShellOperation(FO_COPY, from.Text(), to, kDeliveryCopyFlags);
  const double compareStart = Seconds();
  const bool ok = copied && Arrived(from, KvString(to.c_str()), kCaption);
  const double end = Seconds();
  std::printf("copy-compare %.3f s (copy %.3f s, comparison %.3f s)%s\n", end - start,
              compareStart - start, end - compareStart, ok ? "" : " (NOT delivered)");
  ShellOperation(FO_DELETE, to, "");
  return ok ? 0 : 1;
}

// A folder made with the staging folder's permissions; false when it is not.
bool MakeStagingLike(const std::string& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kStagingSecurity, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const bool made = CreateDirectoryA(folder.c_str(), &attributes);
  LocalFree(descriptor);
  if (made) SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return made;
}

int ShellCopyInto(const std::string& root, const char* mode, bool staging) {
  const std::string to = FreshDestination(root);
  const std::string into = staging ? to + "\\" + swap::kStagingFolder : to;
  if (staging && !MakeStagingLike(into)) return 1;
  const KvString from = ShellPath(Item(root).c_str());
  const double start = Seconds();
  const bool ok = ShellOperation(FO_COPY, from.Text(), into, kDeliveryCopyFlags);
  const int code = Report(mode, start, ok, " (NOT copied)");
  ShellOperation(FO_DELETE, to, "");
  return code;
}

int ShellCopyAlone(const std::string& root) { return ShellCopyInto(root, "shell-copy", false); }
int ShellCopyStaging(const std::string& root) {
  return ShellCopyInto(root, "shell-copy-staging", true);
}

// When the delivery under the timer staged its item, made its first move
// and its last.
double stagedAt = 0;
double firstMoveAt = 0;
double lastMoveAt = 0;

int Staged(const std::string& root, const char* mode, const update_manifest::Manifest* manifest) {
  const std::string to = FreshDestination(root);
  const std::vector<KvString> items = {KvString(Item(root).c_str())};
  const double start = Seconds();
  const DeliveryResult result = DeliverFiles(items, KvString(to.c_str()), kCaption, manifest);
  const double end = Seconds();
  const bool ok = result.Delivered() && stagedAt > 0 && firstMoveAt > 0;
  std::printf("%s %.3f s (staging %.3f s, check %.3f s, switch %.3f s, end %.3f s)%s\n", mode,
              end - start, stagedAt - start, firstMoveAt - stagedAt, lastMoveAt - firstMoveAt,
              end - lastMoveAt, ok ? "" : " (NOT delivered)");
  ShellOperation(FO_DELETE, to, "");
  return ok ? 0 : 1;
}

int StagedSigned(const std::string& root) {
  update_manifest::Manifest manifest;
  if (!ReadManifest(root, manifest)) return 1;
  return Staged(root, "staged-signed", &manifest);
}

int SignedPrecheck(const std::string& root) {
  update_manifest::Manifest manifest;
  if (!ReadManifest(root, manifest)) return 1;
  const KvString item(Item(root).c_str());
  const double start = Seconds();
  const bool ok = ItemIsSigned(manifest, item);
  return Report("signed-precheck", start, ok, " (NOT the signed files)");
}

int Compare(const std::string& root) {
  const KvString from = ShellPath(Item(root).c_str());
  const KvString to((root + "\\installed").c_str());
  const double start = Seconds();
  const bool same = Arrived(from, to, kCaption);
  return Report("compare", start, same, " (NOT the same)");
}

// As the delivery gives each placed file the permissions of its new folder.
void InheritPermissions(const std::string& path) {
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return;
  std::string name(path);
  SetNamedSecurityInfoA(&name[0], SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, &empty, nullptr);
}

int SwapAlone(const std::string& root) {
  const std::string to = FreshDestination(root);
  const std::string staging = to + "\\" + swap::kStagingFolder;
  if (!MakeStagingLike(staging) ||
      !ShellOperation(FO_COPY, ShellPath(Item(root).c_str()).Text(), staging, kDeliveryCopyFlags)) {
    return 1;
  }
  const double start = Seconds();
  std::vector<swap::Step> steps;
  swap::Problem problem;
  bool undone = true;
  swap::Hooks hooks;
  double permissions = 0;
  hooks.placed = [&](const std::string& path) {
    const double before = Seconds();
    InheritPermissions(path);
    permissions += Seconds() - before;
  };
  const bool planned = swap::Plan(to, steps, problem);
  const double applyStart = Seconds();
  const bool applied = planned && swap::Apply(to, steps, hooks, problem, undone);
  const double commitStart = Seconds();
  const bool ok = applied && swap::Commit(to);
  const double end = Seconds();
  // moves: the journal and the moves with their checks, without the
  // permissions set on each placed file.
  std::printf("swap %.3f s (plan %.3f s, moves %.3f s, permissions %.3f s, end %.3f s)%s\n",
              end - start, applyStart - start, commitStart - applyStart - permissions, permissions,
              end - commitStart, ok ? "" : " (NOT switched)");
  ShellOperation(FO_DELETE, to, "");
  return ok ? 0 : 1;
}

int RenamesAlone(const std::string& root) {
  const std::string to = FreshDestination(root);
  const std::string staging = to + "\\" + swap::kStagingFolder;
  const std::string item = Item(root);
  if (!MakeStagingLike(staging) ||
      !ShellOperation(FO_COPY, ShellPath(item.c_str()).Text(), staging, kDeliveryCopyFlags)) {
    return 1;
  }
  std::vector<std::string> files;
  if (!ListFiles(staging + "\\" + item, files)) return 1;
  const double start = Seconds();
  // A folder item's folder is made; its files are moved into it.
  bool ok = !files.empty() &&
            (files[0].empty() || CreateDirectoryA((to + "\\" + item).c_str(), nullptr));
  for (const std::string& relative : files) {
    const std::string name = relative.empty() ? item : item + "\\" + relative;
    ok = ok && MoveFileExA((staging + "\\" + name).c_str(), (to + "\\" + name).c_str(), 0);
  }
  const int code = Report("renames", start, ok, " (NOT moved)");
  ShellOperation(FO_DELETE, to, "");
  return code;
}

// What DeliverFiles does before its copy, for an empty destination and an
// item that passes, call for call: the way to the destination from its
// volume's root, the item and everything below it, the destination made, a
// swap left behind, each file the update replaces (none here, but each
// looked for), the bytes to stage against the free space, the staging folder
// made afresh. Kept in step with app/delivery.cpp by hand.
int Checks(const std::string& root) {
  const std::string to = FreshDestination(root);
  const std::string item = Item(root);
  const double start = Seconds();
  bool ok = FirstReparsePointAlong(to.substr(0, 2), to).empty() && PathExists(item.c_str());
  const std::string source = ShellPath(item.c_str()).Text();
  ok = ok && !swap::IsReservedName(item) && !ReparsePointWithin(source);
  CreateDirectoryChain(to.c_str());
  ok = ok && plat::FileAttributes(to.c_str()) != plat::kInvalidAttributes;
  ok = ok && swap::Recover(to) == swap::Recovery::kNothing;
  std::vector<std::string> files;
  ListFiles(source, files);
  for (const std::string& relative : files) {
    const std::string target = to + "\\" + (relative.empty() ? item : item + "\\" + relative);
    if (plat::FileAttributes(target.c_str()) != plat::kInvalidAttributes) ok = false;
  }
  const uint64_t needed = TreeBytes(source);
  ULARGE_INTEGER available;
  ok = ok && GetDiskFreeSpaceExA((to + "\\").c_str(), &available, nullptr, nullptr) &&
       available.QuadPart >= needed;
  const std::string staging = to + "\\" + swap::kStagingFolder;
  ok = ok && RemoveTree(staging) && MakeStagingLike(staging);
  const int code = Report("checks", start, ok, " (NOT passed)");
  ShellOperation(FO_DELETE, to, "");
  return code;
}

int HashMemory(const std::string&) {
  std::vector<char> bytes(256u << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 20));
  double seconds[2];
  const std::size_t pieces[2] = {64u << 10, 1u << 20};
  for (int k = 0; k < 2; ++k) {
    const double start = Seconds();
    kvcrypto::Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += pieces[k]) hash.Add(&bytes[at], pieces[k]);
    hash.Finish();
    seconds[k] = Seconds() - start;
  }
  std::printf("hash-memory %.3f s for 256 MiB in 64 KiB pieces (%.0f MB/s);"
              " in 1 MiB pieces %.3f s\n",
              seconds[0], bytes.size() / seconds[0] / 1e6, seconds[1]);
  return 0;
}

int HashTwoThreads(const std::string& root) {
  const std::string item = Item(root);
  std::vector<std::string> files;
  if (!ListFiles(item, files)) return 1;
  std::atomic<std::size_t> next(0);
  std::atomic<bool> ok(true);
  const double start = Seconds();
  auto work = [&] {
    for (std::size_t i; (i = next++) < files.size();) {
      const std::string path = files[i].empty() ? item : item + "\\" + files[i];
      uint64_t size = 0;
      kvcrypto::Digest sha256;
      if (!update_files::HashFile(path, size, sha256)) ok = false;
    }
  };
  std::thread other(work);
  work();
  other.join();
  return Report("hash-two-threads", start, ok, " (NOT read)");
}

int StagedUnsigned(const std::string& root) { return Staged(root, "staged", nullptr); }

// The modes that run in the update folder, with ROOT alone.
struct Mode {
  const char* name;
  int (*run)(const std::string& root);
};
const Mode kModes[] = {
    {"copy-compare", CopyCompare}, {"staged", StagedUnsigned}, {"staged-signed", StagedSigned},
    {"signed-precheck", SignedPrecheck}, {"shell-copy", ShellCopyAlone},
    {"shell-copy-staging", ShellCopyStaging}, {"compare", Compare}, {"checks", Checks},
    {"swap", SwapAlone}, {"renames", RenamesAlone}, {"hash-memory", HashMemory},
    {"hash-two-threads", HashTwoThreads},
};

}  // namespace

void AtFaultPoint(FaultPoint point, std::size_t count) {
  const double now = Seconds();
  if (point == FaultPoint::kItemStaged) {
    stagedAt = now;
    return;
  }
  if (count == 1) firstMoveAt = now;
  lastMoveAt = now;
}

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  const std::string root = argc > 2 ? argv[2] : "";
  if (mode == "prep" && argc == 5) {
    return Prepare(root, std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
  }
  if (mode == "clear" && argc == 3) return ShellOperation(FO_DELETE, root, "") ? 0 : 1;
  for (const Mode& m : kModes) {
    if (mode != m.name || argc != 3) continue;
    if (!SetCurrentDirectoryA((root + "\\update").c_str())) {
      std::fprintf(stderr, "no update in %s\n", root.c_str());
      return 1;
    }
    return m.run(root);
  }
  std::fprintf(stderr, "usage: delivery_timing prep ROOT FILES BYTES | clear ROOT");
  for (const Mode& m : kModes) std::fprintf(stderr, " | %s ROOT", m.name);
  std::fprintf(stderr, "\n");
  return 2;
}
