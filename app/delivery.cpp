// delivery.cpp: staging the delivered files with the shell's copy engine,
// checking them there, and switching them into the product's folder.
#include "app/delivery.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/check_window.h"
#include "paths/kvpath.h"
#include "paths/tree_walk.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace {
// A path longer than kShellPathLimit (kvpath.h) is reported as not
// delivered rather than cut.
static_assert(kShellPathLimit == MAX_PATH - 1, "the shell takes MAX_PATH bytes with the NUL");
// FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS | FOF_NOCONFIRMMKDIR
constexpr FILEOP_FLAGS kCopyFlags = 0x0310;
// ERROR_STOPPED_ON_SYMLINK: a folder on the way to the destination is a
// junction or symbolic link, and nothing is made through it.
constexpr uint32_t kStoppedOnLink = 681;
// The staging folder: administrators and SYSTEM may do anything, users may
// read, nobody else may write; protected from what the destination folder
// would pass on, so that a user who may write the destination cannot change
// a staged file between its check and its switch into place.
constexpr char kStagingSecurity[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
// The files in use named in the box, the rest counted.
constexpr std::size_t kNamedFiles = 10;

bool HasDrive(const char* path) { return path[0] != '\0' && *plat::NextChar(path) == ':'; }
bool IsUnc(const char* path) { return path[0] == '\\' && path[1] == '\\'; }

// One path followed by the two NULs that end the shell's list.
std::string PathList(const std::string& path) {
  std::string list(path);
  list.push_back('\0');
  list.push_back('\0');
  return list;
}

enum class CopyEnd { kCopied, kFailed, kCancelled };

CopyEnd ShellCopy(const std::string& from, const std::string& to) {
  const std::string fromList = PathList(from);
  const std::string toList = PathList(to);
  SHFILEOPSTRUCTA request = {};
  request.hwnd = nullptr;
  request.wFunc = FO_COPY;
  request.pFrom = fromList.c_str();
  request.pTo = toList.c_str();
  request.fFlags = kCopyFlags;
  const int result = ::SHFileOperationA(&request);
  if (request.fAnyOperationsAborted) return CopyEnd::kCancelled;
  return result == 0 ? CopyEnd::kCopied : CopyEnd::kFailed;
}

bool IsFolder(const char* path) {
  const uint32_t attributes = plat::FileAttributes(path);
  return attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory) != 0;
}

// A file opened for reading, closed on destruction. With share READ alone,
// nobody may write or remove the file while it is open.
class ReadHandle {
 public:
  explicit ReadHandle(const std::string& path, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
      : handle_(::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) {}
  ~ReadHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Size(LARGE_INTEGER& size) const { return ::GetFileSizeEx(handle_, &size) != 0; }
  // Fills buffer up to count bytes; false on a read error or a short read.
  bool ReadExactly(char* buffer, DWORD count) const {
    while (count > 0) {
      DWORD got = 0;
      if (!::ReadFile(handle_, buffer, count, &got, nullptr) || got == 0) return false;
      buffer += got;
      count -= got;
    }
    return true;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kChunk = 64 * 1024;

// A reparse point is opened as itself, never as what it leads to; the walks
// have refused it before, so this holds only for one planted meanwhile.
bool SameBytes(const std::string& a, const std::string& b, KvCheckWindow& window) {
  ReadHandle left(a);
  ReadHandle right(b);
  LARGE_INTEGER leftSize;
  LARGE_INTEGER rightSize;
  if (!left.IsOpen() || !right.IsOpen() || !left.Size(leftSize) || !right.Size(rightSize) ||
      leftSize.QuadPart != rightSize.QuadPart) {
    return false;
  }
  std::vector<char> leftChunk(kChunk);
  std::vector<char> rightChunk(kChunk);
  for (LONGLONG remaining = leftSize.QuadPart; remaining > 0;) {
    const DWORD count = remaining < kChunk ? static_cast<DWORD>(remaining) : kChunk;
    if (!left.ReadExactly(leftChunk.data(), count) || !right.ReadExactly(rightChunk.data(), count) ||
        std::memcmp(leftChunk.data(), rightChunk.data(), count) != 0) {
      return false;
    }
    remaining -= count;
    window.Step(count);
  }
  return true;
}

// The size and SHA-256 of a staged file, read with nobody else allowed to
// write or remove it meanwhile; listed is the manifest's entry of it, or
// null.
bool HashStaged(const std::string& path, const update_manifest::Entry* listed, uint64_t& size,
                kvcrypto::Digest& sha, KvCheckWindow& window) {
  ReadHandle file(path, FILE_SHARE_READ);
  LARGE_INTEGER length;
  if (!file.IsOpen() || !file.Size(length)) return false;
  size = static_cast<uint64_t>(length.QuadPart);
  // A file the manifest does not list, or not of its signed size, differs
  // whatever it holds: none of it is read.
  if (listed == nullptr || listed->size != size) return true;
  kvcrypto::Sha256 hash;
  std::vector<char> chunk(kChunk);
  for (LONGLONG remaining = length.QuadPart; remaining > 0;) {
    const DWORD count = remaining < kChunk ? static_cast<DWORD>(remaining) : kChunk;
    if (!file.ReadExactly(chunk.data(), count)) return false;
    hash.Add(chunk.data(), count);
    remaining -= count;
    window.Step(count);
  }
  sha = hash.Finish();
  return true;
}

bool FitsShell(const std::string& path) { return !path.empty() && path.size() <= kShellPathLimit; }

// Makes the destination folder: 0 when it is there afterwards, else the
// system's error code for it.
uint32_t MakeDestination(const std::string& to) {
  if (!FitsShell(to)) return ERROR_FILENAME_EXCED_RANGE;
  CreateDirectoryChain(to.c_str());
  const uint32_t attributes = plat::FileAttributes(to.c_str());
  if (attributes != plat::kInvalidAttributes) {
    return (attributes & plat::kAttrDirectory) != 0 ? 0 : ERROR_DIRECTORY;  // a file of that name
  }
  if (ReparsePointAlong(std::string(), to)) return kStoppedOnLink;
  // The chain passes over every failure; making the last folder once more
  // tells why it is not there: a missing drive or path, a share that is
  // gone, no right to write.
  if (::CreateDirectoryA(to.c_str(), nullptr) && IsFolder(to.c_str())) return 0;
  const DWORD code = ::GetLastError();
  return code != ERROR_SUCCESS ? code : ERROR_PATH_NOT_FOUND;
}

// The root the destination's way is checked from: "C:" for a drive, the
// share (\\server\share) for a UNC path.
std::string VolumeRoot(const std::string& path) {
  if (HasDrive(path.c_str())) return path.substr(0, 2);
  if (IsUnc(path.c_str())) {
    const std::size_t share = path.find('\\', 2);
    if (share == std::string::npos) return path;
    const std::size_t end = path.find('\\', share + 1);
    return end == std::string::npos ? path : path.substr(0, end);
  }
  return std::string();
}

// The name the item has in the destination: its last part, without a
// trailing backslash. Empty for a drive root, which has no name.
std::string LeafOf(const std::string& from) {
  KvString name(from.c_str());
  while (HasTrailingBackslash(name.Text())) name.Delete(1, name.Length() - 1);
  name.cursor = name.Buffer();
  const char* cut = name.ReverseFind('\\');
  const char* leaf = cut != nullptr ? cut + 1 : name.Text();
  if (*leaf == '\0' || (cut == nullptr && HasDrive(leaf))) return std::string();
  return leaf;
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  std::string path(folder);
  if (!HasTrailingBackslash(path.c_str())) path.push_back('\\');
  return path + name;
}

// The item without its trailing backslashes, as the walks take it.
std::string Bare(const std::string& from) {
  std::string name(from);
  while (HasTrailingBackslash(name.c_str()) && name.size() > 3) name.pop_back();
  return name;
}

// The files below the folder item source whose copy in to is not the
// update's, sorted so that the user finds a name.
std::vector<std::string> MissingFilesOf(const std::string& source, const std::string& copy,
                                        const char* caption) {
  std::vector<std::string> missing;
  if (!IsFolder(source.c_str())) return missing;  // a file item names itself
  KvCheckWindow window(caption, TreeBytes(source));
  MissingFiles(
      source, copy,
      [&](const std::string& a, const std::string& b) { return SameBytes(a, b, window); },
      [&] { window.Step(0); }, [&](const std::string& relative) { missing.push_back(relative); });
  std::sort(missing.begin(), missing.end());
  return missing;
}

// One item on its way: as update.ini lists it, its path for the shell, its
// name in the destination.
struct Staged {
  KvString item;
  std::string source;  // without trailing backslashes
  std::string leaf;
};

// With the publisher's key: whether what was staged of item below staged
// is exactly the signed files of item, each hashed once; the files that
// differ are added to differing (their paths below the update folder).
bool StagedAsSigned(const update_manifest::Manifest& manifest, const KvString& item, const std::string& staged,
                    const char* caption, std::vector<std::string>& differing) {
  std::string path = WithoutTrailingBackslashes(item.Text());
  std::vector<std::string> files;
  if (!ListFiles(staged, files)) {
    differing.push_back(path);
    return false;
  }
  KvCheckWindow window(caption, TreeBytes(staged));
  std::vector<update_manifest::Entry> found;
  for (const std::string& relative : files) {
    update_manifest::Entry entry;
    entry.path = relative.empty() ? path : path + "\\" + relative;
    if (!HashStaged(Joined(staged, relative), update_manifest::Find(manifest, entry.path), entry.size, entry.sha256,
                    window)) {
      differing.push_back(entry.path);
      continue;
    }
    found.push_back(std::move(entry));
  }
  for (const update_manifest::Difference& d : update_manifest::Compare(manifest, path, found)) {
    if (std::find(differing.begin(), differing.end(), d.path) == differing.end()) differing.push_back(d.path);
  }
  return differing.empty();
}

// Makes the staging folder afresh with its own permissions: 0, or the
// system's error code.
uint32_t MakeStagingFolder(const std::string& staging) {
  if (!RemoveTree(staging)) return ERROR_ACCESS_DENIED;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kStagingSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return ::GetLastError();
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const BOOL made = ::CreateDirectoryA(staging.c_str(), &attributes);
  const DWORD code = ::GetLastError();
  ::LocalFree(descriptor);
  if (!made) return code != ERROR_SUCCESS ? code : ERROR_PATH_NOT_FOUND;
  ::SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return 0;
}

// A file placed from the staging folder keeps that folder's permissions;
// an empty DACL that is no longer protected takes what the folder it is in
// now passes on, as a file made there would.
void InheritPermissions(const std::string& path) {
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return;
  std::string name(path);
  ::SetNamedSecurityInfoA(&name[0], SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          &empty, nullptr);
}

// Whether another program holds the file at path so that it cannot be
// moved aside or written: what replacing it needs. Only a sharing or lock
// violation counts; any other failure shows when the file is moved.
bool InUse(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  const DWORD code = ::GetLastError();
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// The product's files the update replaces that another program holds,
// relative to the destination, sorted so that the user finds a name.
std::vector<std::string> FilesInUse(const std::vector<Staged>& items, const std::string& to) {
  std::vector<std::string> inUse;
  for (const Staged& s : items) {
    std::vector<std::string> files;
    ListFiles(s.source, files);
    for (const std::string& relative : files) {
      const std::string name = Joined(s.leaf, relative);
      const std::string target = Joined(to, name);
      const uint32_t attributes = plat::FileAttributes(target.c_str());
      if (attributes == plat::kInvalidAttributes || (attributes & plat::kAttrDirectory) != 0) continue;
      if (InUse(target)) inUse.push_back(name);
    }
  }
  std::sort(inUse.begin(), inUse.end());
  return inUse;
}

// Asks the user to close what holds the files; true for Retry.
bool AskToCloseFiles(const std::vector<std::string>& files, const char* caption) {
  KvString names;
  for (std::size_t i = 0; i < files.size() && i < kNamedFiles; ++i) {
    names.Append("\n  ");
    names.Append(files[i].c_str());
  }
  if (files.size() > kNamedFiles) {
    names.AppendFormat("\n  ほか %u 個のファイル", static_cast<unsigned>(files.size() - kNamedFiles));
  }
  KvString text;
  text.Format(
      "次のファイルは他のプログラムが使用しているため、アップデートできません。%s\n\n"
      "このファイルを使用しているプログラムを終了してから［再試行］を押してください。\n"
      "［キャンセル］を押すと、何も変更せずに終了します。",
      names.Text());
  return text.ShowMessage(nullptr, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

// Free bytes of the volume of path for this user; false when unknown.
bool FreeBytes(const std::string& path, uint64_t& free) {
  ULARGE_INTEGER available;
  std::string folder(path);
  if (!HasTrailingBackslash(folder.c_str())) folder.push_back('\\');
  if (!::GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return false;
  free = available.QuadPart;
  return true;
}

}  // namespace

bool Arrived(const KvString& from, const KvString& to, const char* caption) {
  const std::string leaf = LeafOf(from.Text());
  if (leaf.empty()) return true;  // a drive root: no name
  const std::string source = Bare(from.Text());
  KvCheckWindow window(caption, TreeBytes(source));
  return SameTree(
      source, Joined(to.Text(), leaf),
      [&](const std::string& a, const std::string& b) { return SameBytes(a, b, window); },
      [&] { window.Step(0); });
}

KvString ShellPath(const char* path) {
  if (HasDrive(path) || IsUnc(path)) return KvString(path);
  const std::string full = plat::FullPathName(path);
  return KvString(full.c_str());
}

DeliveryResult DeliverFiles(const std::vector<KvString>& items, const KvString& destination,
                            const char* caption, const update_manifest::Manifest* manifest,
                            const update_state::State* record) {
  DeliveryResult result;
  std::string to = ShellPath(destination.Text()).Text();
  while (to.size() > 3 && HasTrailingBackslash(to.c_str())) to.pop_back();

  // Nothing is written through a junction or link, wherever it is on the way.
  result.link = FirstReparsePointAlong(VolumeRoot(to), to);
  if (!result.link.empty()) return result;

  // What exists of the update, each item checked before anything is written.
  std::vector<Staged> staged;
  for (const KvString& item : items) {
    if (!PathExists(item.Text())) {
      // Taking a signed file away changes the update as surely as changing it.
      std::string path = WithoutTrailingBackslashes(item.Text());
      if (manifest != nullptr && !update_manifest::FilesOf(*manifest, path).empty()) {
        result.notDelivered.push_back({item, {}});
      }
      continue;
    }
    const std::string from = ShellPath(item.Text()).Text();
    Staged s{item, Bare(from), LeafOf(from)};
    if (!FitsShell(from) || s.leaf.empty() || swap::IsReservedName(s.leaf) || ReparsePointWithin(s.source)) {
      result.notDelivered.push_back({item, {}});
      continue;
    }
    staged.push_back(std::move(s));
  }
  if (!result.notDelivered.empty() || staged.empty()) return result;

  result.folderError = MakeDestination(to);
  if (result.folderError != 0) return result;
  // The swap's root: "C:" for a drive's root, so that its names join as C:\name.
  const std::string root = HasTrailingBackslash(to.c_str()) ? to.substr(0, to.size() - 1) : to;

  switch (swap::Recover(root)) {
    case swap::Recovery::kNothing:
      break;
    case swap::Recovery::kUndone: {
      KvString text;
      text.Format("前回のアップデートが途中で中断されていたため、%s をアップデート前の状態に戻しました。",
                  to.c_str());
      text.ShowMessage(nullptr, caption, MB_OK | MB_ICONINFORMATION);
      break;
    }
    case swap::Recovery::kFailed:
      result.recoveryError = plat::LastError() != 0 ? plat::LastError() : ERROR_ACCESS_DENIED;
      return result;
  }

  // Asked here too, for a folder the user picked in the dialog.
  if (record != nullptr && update_state::ReadFrom(root, result.installed) &&
      !update_state::Allows(&result.installed, record->product, record->sequence)) {
    result.notNewer = true;
    result.offered = *record;
    return result;
  }

  for (;;) {
    const std::vector<std::string> inUse = FilesInUse(staged, to);
    if (inUse.empty()) break;
    if (!AskToCloseFiles(inUse, caption)) {
      result.cancelled = true;
      return result;
    }
  }

  uint64_t needed = 0;
  for (const Staged& s : staged) needed += TreeBytes(s.source);
  uint64_t available = 0;
  if (FreeBytes(to, available) && available < needed) {
    result.needed = needed;
    result.available = available;
    return result;
  }

  const std::string staging = Joined(root, swap::kStagingFolder);
  result.folderError = MakeStagingFolder(staging);
  if (result.folderError != 0) return result;
  std::size_t count = 0;
  for (const Staged& s : staged) {
    const std::string copy = Joined(staging, s.leaf);
    const CopyEnd end = ShellCopy(s.source, staging);
    AtFaultPoint(FaultPoint::kItemStaged, ++count);
    if (end == CopyEnd::kCancelled) {
      result.cancelledInCopy = true;
      break;
    }
    if (manifest != nullptr) {
      std::vector<std::string> differing;
      if (end != CopyEnd::kCopied || !StagedAsSigned(*manifest, s.item, copy, caption, differing)) {
        // Named below the item as the files of a folder that did not arrive.
        std::string prefix = WithoutTrailingBackslashes(s.item.Text());
        prefix += '\\';
        std::vector<std::string> files;
        for (const std::string& file : differing) {
          if (file.compare(0, prefix.size(), prefix) == 0) files.push_back(file.substr(prefix.size()));
        }
        std::sort(files.begin(), files.end());
        result.notDelivered.push_back({s.item, files});
        break;
      }
    } else if (end != CopyEnd::kCopied || !Arrived(KvString(s.source.c_str()), KvString(staging.c_str()), caption)) {
      result.notDelivered.push_back({s.item, MissingFilesOf(s.source, copy, caption)});
      break;
    }
  }
  if (!result.Delivered()) {
    swap::RemoveLeftovers(root);
    return result;
  }

  std::vector<swap::Step> steps;
  if (!swap::Plan(root, steps, result.problem)) {
    swap::RemoveLeftovers(root);
    return result;
  }
  swap::Hooks hooks;
  hooks.afterMove = [](std::size_t moves) { AtFaultPoint(FaultPoint::kMoveMade, moves); };
  hooks.placed = InheritPermissions;
  if (!swap::Apply(root, steps, hooks, result.problem, result.undone)) {
    if (result.undone) swap::RemoveLeftovers(root);
    return result;
  }
  // Once the journal is gone the new version stands. A journal that cannot
  // be removed would have the next run undo the update: it is undone now.
  if (!swap::Commit(root)) {
    result.problem = {swap::Problem::kJournal, swap::kJournalFile, plat::LastError()};
    result.undone = swap::Undo(root, steps, steps.size());
    if (result.undone) plat::RemoveFile(Joined(root, swap::kJournalFile).c_str());
    if (result.undone) swap::RemoveLeftovers(root);
    return result;
  }
  // The new version stands; its record keeps older updates out from now
  // on. Should it not be written, the update is still delivered whole, and
  // the record of the one before stays.
  if (record != nullptr) update_state::WriteTo(root, *record);
  return result;
}
