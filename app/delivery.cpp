// delivery.cpp: the shell copy of the delivered files.
#include "app/delivery.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/check_window.h"
#include "app/kvpath.h"
#include "app/signed_update.h"
#include "app/tree_walk.h"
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

bool HasDrive(const char* path) { return path[0] != '\0' && *plat::NextChar(path) == ':'; }
bool IsUnc(const char* path) { return path[0] == '\\' && path[1] == '\\'; }

// One path followed by the two NULs that end the shell's list.
std::string PathList(const KvString& path) {
  std::string list(path.Text());
  list.push_back('\0');
  list.push_back('\0');
  return list;
}

bool ShellCopy(const KvString& from, const KvString& to) {
  const std::string fromList = PathList(from);
  const std::string toList = PathList(to);
  SHFILEOPSTRUCTA request = {};
  request.hwnd = nullptr;
  request.wFunc = FO_COPY;
  request.pFrom = fromList.c_str();
  request.pTo = toList.c_str();
  request.fFlags = kCopyFlags;
  const int result = ::SHFileOperationA(&request);
  return result == 0 && !request.fAnyOperationsAborted;
}

bool IsFolder(const char* path) {
  const uint32_t attributes = plat::FileAttributes(path);
  return attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory) != 0;
}

// A file opened for reading, closed on destruction.
class ReadHandle {
 public:
  explicit ReadHandle(const std::string& path)
      : handle_(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING,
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
  constexpr DWORD kChunk = 64 * 1024;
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

bool FitsShell(const KvString& path) {
  return !path.IsEmpty() && static_cast<std::size_t>(path.Length()) <= kShellPathLimit;
}

// Makes the destination folder: 0 when it is there afterwards, else the
// system's error code for it.
uint32_t MakeDestination(const KvString& to) {
  if (!FitsShell(to)) return ERROR_FILENAME_EXCED_RANGE;
  CreateDirectoryChain(to.Text());
  const uint32_t attributes = plat::FileAttributes(to.Text());
  if (attributes != plat::kInvalidAttributes) {
    return (attributes & plat::kAttrDirectory) != 0 ? 0 : ERROR_DIRECTORY;  // a file of that name
  }
  // The chain stops at a junction or link on the way and makes nothing
  // through it; neither does this.
  if (ReparsePointAlong(std::string(), to.Text())) return kStoppedOnLink;
  // The chain passes over every failure; making the last folder once more
  // tells why it is not there: a missing drive or path, a share that is
  // gone, no right to write.
  if (::CreateDirectoryA(to.Text(), nullptr) && IsFolder(to.Text())) return 0;
  const DWORD code = ::GetLastError();
  return code != ERROR_SUCCESS ? code : ERROR_PATH_NOT_FOUND;
}

// The name the item has in the destination: its last part, without a
// trailing backslash. Empty for a drive root, which has no name.
std::string LeafOf(const KvString& from) {
  KvString name(from.Text());
  while (HasTrailingBackslash(name.Text())) name.Delete(1, name.Length() - 1);
  name.cursor = name.Buffer();
  const char* cut = name.ReverseFind('\\');
  const char* leaf = cut != nullptr ? cut + 1 : name.Text();
  if (*leaf == '\0' || (cut == nullptr && HasDrive(leaf))) return std::string();
  return leaf;
}

std::string Joined(const KvString& folder, const std::string& name) {
  std::string path(folder.Text());
  if (!HasTrailingBackslash(path.c_str())) path.push_back('\\');
  return path + name;
}

// The item without its trailing backslashes, as the walks take it.
std::string Bare(const KvString& from) {
  KvString name(from.Text());
  while (HasTrailingBackslash(name.Text()) && name.Length() > 3) name.Delete(1, name.Length() - 1);
  return name.Text();
}

// The part of to that lies below the install folder, which the update's
// SubDir made: the folder the checks begin at. When the user chose a folder
// of their own, the check begins at that folder.
std::string CheckedFrom(const KvString& to, const KvString& installFolder) {
  const std::string folder(installFolder.Text());
  const std::string target(to.Text());
  // A drive's root keeps its backslash: what follows it is below it.
  const bool root = HasTrailingBackslash(folder.c_str());
  if (folder.empty() || target.size() <= folder.size() ||
      (!root && target[folder.size()] != '\\')) {
    return target;
  }
  const std::string head = target.substr(0, folder.size());
  return plat::CompareNoCase(head.c_str(), folder.c_str()) == 0 ? folder : target;
}

// Whether the copy of the item may go ahead: nothing in the item is a
// reparse point, and nothing it would be written through in the destination
// is one, from the install folder down to the item's own name.
bool SafeToCopy(const KvString& from, const KvString& to, const KvString& installFolder) {
  const std::string leaf = LeafOf(from);
  if (leaf.empty()) return true;  // a drive root: the shell copies nothing of it
  const std::string source = Bare(from);
  return !ReparsePointWithin(source) &&
         !ReparsePointAlong(CheckedFrom(to, installFolder), to.Text()) &&
         !ReparsePointInTarget(source, Joined(to, leaf));
}
}  // namespace

bool Arrived(const KvString& from, const KvString& to, const char* caption) {
  const std::string leaf = LeafOf(from);
  if (leaf.empty()) return true;  // a drive root: no name
  const std::string source = Bare(from);
  KvCheckWindow window(caption, TreeBytes(source));
  return SameTree(
      source, Joined(to, leaf),
      [&](const std::string& a, const std::string& b) { return SameBytes(a, b, window); },
      [&] { window.Step(0); });
}

namespace {
// The files below the folder item from (a path as ShellPath gives it) whose
// copy in to is not the update's, sorted so that the user finds a name.
std::vector<std::string> MissingFilesOf(const KvString& from, const KvString& to,
                                        const char* caption) {
  std::vector<std::string> missing;
  const std::string leaf = LeafOf(from);
  const std::string source = Bare(from);
  if (leaf.empty() || !IsFolder(source.c_str())) return missing;  // a file item names itself
  KvCheckWindow window(caption, TreeBytes(source));
  MissingFiles(
      source, Joined(to, leaf),
      [&](const std::string& a, const std::string& b) { return SameBytes(a, b, window); },
      [&] { window.Step(0); }, [&](const std::string& relative) { missing.push_back(relative); });
  std::sort(missing.begin(), missing.end());
  return missing;
}
}  // namespace

KvString ShellPath(const char* path) {
  if (HasDrive(path) || IsUnc(path)) return KvString(path);
  const std::string full = plat::FullPathName(path);
  return KvString(full.c_str());
}

DeliveryResult DeliverFiles(const std::vector<KvString>& items, const KvString& destination,
                            const KvString& installFolder, const char* caption,
                            const update_manifest::Manifest* manifest) {
  DeliveryResult result;
  const KvString to = ShellPath(destination.Text());
  bool folderChecked = false;
  for (const KvString& item : items) {
    if (manifest != nullptr && !ItemIsSigned(*manifest, item)) {
      result.notDelivered.push_back({item, {}});
      continue;
    }
    if (!PathExists(item.Text())) continue;
    if (!folderChecked) {
      // Made before the first copy: one shell copies a single file to a
      // missing folder as a file of that folder's name.
      folderChecked = true;
      result.folderError = MakeDestination(to);
      if (result.folderError != 0) return result;
    }
    const KvString from = ShellPath(item.Text());
    if (!FitsShell(from) || !SafeToCopy(from, to, installFolder) || !ShellCopy(from, to) ||
        !Arrived(from, to, caption)) {
      result.notDelivered.push_back({item, MissingFilesOf(from, to, caption)});
    } else if (manifest != nullptr) {
      std::vector<KvString> removed;
      if (!DeliveredAsSigned(*manifest, item, Joined(to, LeafOf(from)), removed)) {
        result.notDelivered.push_back({item, {}});
      }
      for (KvString& file : removed) result.notDelivered.push_back({std::move(file), {}});
    }
  }
  return result;
}
