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
//   staged ROOT            DeliverFiles into ROOT\delivered, unsigned
//   staged-signed ROOT     DeliverFiles into ROOT\delivered with the manifest
//   signed-precheck ROOT   ItemIsSigned, the updater's check of the update's
//                          files against the manifest before its dialog
//   shell-copy ROOT        the shell's copy alone, into ROOT\delivered
//   compare ROOT           Arrived alone: the update against ROOT\installed
//   swap ROOT              the switch alone: the item staged by the shell
//                          (not timed) in ROOT\delivered, then the journal's
//                          moves and their end
//   clear ROOT             removes ROOT
//
// The signed modes read the manifest before their timer starts, as the
// updater reads update.sig before its dialog; it is made once by prep
// because hashing the update there would fill the page cache that a cold
// run is meant to find empty. ROOT\delivered is made before the timer and
// removed after it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/delivery.h"
#include "app/signed_update.h"
#include "app/swap.h"
#include "sign/update_files.h"
#include "sign/update_manifest.h"

namespace {

const char kCaption[] = "delivery_timing";
// The flags of the updater's copy: FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS |
// FOF_NOCONFIRMMKDIR.
constexpr FILEOP_FLAGS kDeliveryCopyFlags = 0x0310;
// The flags of the tool's own copies and removals, which are not timed.
constexpr FILEOP_FLAGS kQuietFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT | FOF_NOERRORUI;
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
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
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
  const bool ok = ShellOperation(FO_COPY, from.Text(), to, kDeliveryCopyFlags) &&
                  Arrived(from, KvString(to.c_str()), kCaption);
  const int code = Report("copy-compare", start, ok, " (NOT delivered)");
  ShellOperation(FO_DELETE, to, "");
  return code;
}

int ShellCopyAlone(const std::string& root) {
  const std::string to = FreshDestination(root);
  const KvString from = ShellPath(Item(root).c_str());
  const double start = Seconds();
  const bool ok = ShellOperation(FO_COPY, from.Text(), to, kDeliveryCopyFlags);
  const int code = Report("shell-copy", start, ok, " (NOT copied)");
  ShellOperation(FO_DELETE, to, "");
  return code;
}

int Staged(const std::string& root, const char* mode, const update_manifest::Manifest* manifest) {
  const std::string to = FreshDestination(root);
  const std::vector<KvString> items = {KvString(Item(root).c_str())};
  const double start = Seconds();
  const DeliveryResult result = DeliverFiles(items, KvString(to.c_str()), kCaption, manifest);
  const int code = Report(mode, start, result.Delivered(), " (NOT delivered)");
  ShellOperation(FO_DELETE, to, "");
  return code;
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
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kStagingSecurity, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return 1;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const bool made = CreateDirectoryA(staging.c_str(), &attributes);
  LocalFree(descriptor);
  if (!made || !ShellOperation(FO_COPY, ShellPath(Item(root).c_str()).Text(), staging, kDeliveryCopyFlags)) {
    return 1;
  }
  const double start = Seconds();
  std::vector<swap::Step> steps;
  swap::Problem problem;
  bool undone = true;
  swap::Hooks hooks;
  hooks.placed = InheritPermissions;
  const bool ok = swap::Plan(to, steps, problem) && swap::Apply(to, steps, hooks, problem, undone) &&
                  swap::Commit(to);
  const int code = Report("swap", start, ok, " (NOT switched)");
  ShellOperation(FO_DELETE, to, "");
  return code;
}

int StagedUnsigned(const std::string& root) { return Staged(root, "staged", nullptr); }

// The modes that run in the update folder, with ROOT alone.
struct Mode {
  const char* name;
  int (*run)(const std::string& root);
};
const Mode kModes[] = {
    {"copy-compare", CopyCompare}, {"staged", StagedUnsigned}, {"staged-signed", StagedSigned},
    {"signed-precheck", SignedPrecheck}, {"shell-copy", ShellCopyAlone}, {"compare", Compare},
    {"swap", SwapAlone},
};

}  // namespace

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
