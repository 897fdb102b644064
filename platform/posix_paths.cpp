// posix_paths.cpp: the POSIX side of the platform layer's paths and files.
// Paths arrive in the Windows form and in code page 932; they are converted
// to UTF-8, drive letters are led to folders of our own (C: is the root
// folder unless told otherwise) and backslashes become slashes. Names that
// differ only in case from an existing one are found, as on a Windows file
// system.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace plat {

namespace {

using posix::Convert;
using posix::SetErrno;
using posix::SetError;

// --- drives
std::mutex gDriveLock;
std::map<char, std::string>& Drives() {
  static std::map<char, std::string> drives{{'C', "/"}};
  return drives;
}

bool DriveFolder(char letter, std::string& folder) {
  std::lock_guard<std::mutex> lock(gDriveLock);
  auto it = Drives().find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == Drives().end()) return false;
  folder = it->second;
  return true;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string LowerAscii(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What one folder held when it was read, by the lower-case form of each
// name, with the folder's identity and change time then. Kept only while a
// FolderListingCache lives (an extract into one folder would otherwise read
// the whole folder again for every new file: quadratic in its files).
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed = {};
  std::unordered_map<std::string, std::string> byLower;
  // Names being given in the folder by AddNamed: while there are any, a
  // changed folder is taken for this process's own doing, and what is kept
  // stays (each name is added once given). The folder is stamped again when
  // the last is given; a change by another process in that time is missed,
  // as one between a change of ours and its noting always was.
  int naming = 0;
};

}  // namespace

// What a FolderListingCache keeps, by folder, and the lock for it.
struct FolderListingCache::Listings {
  std::mutex lock;
  std::unordered_map<std::string, Listing> byFolder;
};

namespace {

// The listings of the FolderListingCache that lives, or null.
std::atomic<FolderListingCache::Listings*> gListings{nullptr};

bool SameStamp(const struct stat& st, const Listing& l) {
  return st.st_dev == l.device && st.st_ino == l.inode && st.st_mtim.tv_sec == l.changed.tv_sec &&
         st.st_mtim.tv_nsec == l.changed.tv_nsec;
}

void Stamp(const struct stat& st, Listing& l) {
  l.device = st.st_dev;
  l.inode = st.st_ino;
  l.changed = st.st_mtim;
}

// The name in folder ("" for the current one, else ending in "/") that
// equals part without regard to case; false when there is none. known, when
// given, is what stat said of the folder just now.
bool FindNoCase(const std::string& folder, const std::string& part, std::string& found,
                const struct stat* known = nullptr) {
  const char* path = folder.empty() ? "." : folder.c_str();
  FolderListingCache::Listings* const kept = gListings.load();
  if (kept == nullptr) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return false;
    bool hit = false;
    while (dirent* e = ::readdir(dir)) {
      if (EqualNoCase(e->d_name, part)) {
        found = e->d_name;
        hit = true;
        break;
      }
    }
    ::closedir(dir);
    return hit;
  }
  std::lock_guard<std::mutex> lock(kept->lock);
  struct stat st;
  if (known != nullptr) {
    st = *known;
  } else if (::stat(path, &st) != 0) {
    kept->byFolder.erase(folder);
    return false;
  }
  Listing& listing = kept->byFolder[folder];
  // What known says may be older than a name another thread has given and
  // noted since: the folder as it is now decides whether to read it again.
  if (known != nullptr && !SameStamp(st, listing) && ::stat(path, &st) != 0) {
    kept->byFolder.erase(folder);
    return false;
  }
  if (!SameStamp(st, listing) && listing.naming == 0) {
    listing = Listing();
    DIR* dir = ::opendir(path);
    if (dir == nullptr) {
      kept->byFolder.erase(folder);
      return false;
    }
    while (dirent* e = ::readdir(dir)) listing.byLower.emplace(LowerAscii(e->d_name), e->d_name);
    ::closedir(dir);
    Stamp(st, listing);
  }
  const auto it = listing.byLower.find(LowerAscii(part));
  if (it == listing.byLower.end()) return false;
  found = it->second;
  return true;
}

// Keeps a kept listing in step with a change this layer made: posix (a
// resolved path) was added to or removed from its folder. restamp false:
// the folder's stamp was taken after the change already (a rename within
// one folder, noted twice).
void NoteChange(const std::string& posix, bool added, bool restamp = true) {
  FolderListingCache::Listings* const kept = gListings.load();
  if (kept == nullptr) return;
  const std::string::size_type slash = posix.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : posix.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? posix : posix.substr(slash + 1);
  std::lock_guard<std::mutex> lock(kept->lock);
  const auto it = kept->byFolder.find(folder);
  if (it == kept->byFolder.end()) return;
  struct stat st;
  if (restamp) {
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
      kept->byFolder.erase(it);
      return;
    }
    Stamp(st, it->second);
  }
  const std::string lower = LowerAscii(name);
  if (added) {
    it->second.byLower.emplace(lower, name);
  } else {
    const auto entry = it->second.byLower.find(lower);
    if (entry != it->second.byLower.end() && entry->second == name) it->second.byLower.erase(entry);
  }
}

// Finds, component by component, an existing path that differs from posix
// only in the case of its letters. From the first part that exists in no
// case on, the rest is kept as given, below the folders found: a new file
// in a folder that exists in another case goes into that folder.
void ResolveCase(std::string& posix) {
  struct stat st;
  if (posix.empty()) return;
  const std::size_t last = posix.rfind('/');
  const bool inFolder = last != std::string::npos && last > 0 && last + 1 < posix.size();
  // With the listings kept (many new files in few folders), the folder's
  // listing answers for the last part, so that a name that is not there is
  // not looked up; otherwise a path that is there as given is taken first.
  const bool listed = gListings.load() != nullptr && inFolder;
  if (!listed && ::lstat(posix.c_str(), &st) == 0) return;
  // Most often only the last part is new (a new file in a folder that is
  // there as given): then every folder above it exists exactly as given,
  // and only that part is looked for in another case.
  if (inFolder) {
    const std::string parent = posix.substr(0, last);
    if (::lstat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::string part = posix.substr(last + 1);
      std::string found;
      // A folder, not a link to one: what lstat said is what stat would
      // say. A listed name in another case may stand beside one as given.
      if (FindNoCase(parent + "/", part, found, &st) && found != part &&
          (!listed || ::lstat(posix.c_str(), &st) != 0)) {
        posix = parent + "/" + found;
      }
      return;
    }
  }
  if (listed && ::lstat(posix.c_str(), &st) == 0) return;
  std::string done = posix[0] == '/' ? "/" : "";
  std::size_t i = posix[0] == '/' ? 1 : 0;
  while (i <= posix.size()) {
    std::size_t slash = posix.find('/', i);
    if (slash == std::string::npos) slash = posix.size();
    std::string part = posix.substr(i, slash - i);
    if (!part.empty()) {
      std::string candidate = done + part;
      if (::lstat(candidate.c_str(), &st) != 0) {
        std::string found;
        if (!FindNoCase(done, part, found)) {
          posix = done + posix.substr(i);
          return;
        }
        candidate = done + found;
      }
      done = candidate;
      if (slash < posix.size()) done += '/';
    }
    i = slash + 1;
  }
  posix = done;
}

// The Windows form of a POSIX path: the drive whose folder holds it, longest first.
bool ToWindows(const std::string& posix, std::string& windows) {
  std::string best;
  char letter = 0;
  {
    std::lock_guard<std::mutex> lock(gDriveLock);
    for (const auto& d : Drives()) {
      std::string root = d.second;
      if (root.size() > 1 && root.back() == '/') root.pop_back();
      const bool under = root == "/" || posix == root ||
                         (posix.compare(0, root.size(), root) == 0 && posix[root.size()] == '/');
      if (under && (letter == 0 || root.size() > best.size())) {
        best = root;
        letter = d.first;
      }
    }
  }
  if (letter == 0) return false;
  std::string tail = best == "/" ? posix.substr(1) : posix.substr(best.size());
  if (!tail.empty() && tail[0] == '/') tail.erase(0, 1);
  std::replace(tail.begin(), tail.end(), '/', '\\');
  std::string utf8 = std::string(1, letter) + ":\\" + tail;
  return Convert("CP932", "UTF-8", utf8, windows);
}

}  // namespace

namespace posix {

bool ToPosix(const char* path, std::string& posix) {
  if (path == nullptr) {
    SetError(kErrorPathNotFound);
    return false;
  }
  std::string text;
  if (!Convert("UTF-8", "CP932", path, text)) {
    SetError(kErrorInvalidName);
    return false;
  }
  std::string prefix;
  std::size_t rest = 0;
  if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') {
    if (!DriveFolder(text[0], prefix)) {
      SetError(kErrorPathNotFound);
      return false;
    }
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    rest = 2;
    while (rest < text.size() && (text[rest] == '\\' || text[rest] == '/')) ++rest;
  } else if (text.size() >= 2 && (text[0] == '\\' || text[0] == '/') &&
             (text[1] == '\\' || text[1] == '/')) {
    SetError(53);  // ERROR_BAD_NETPATH: no network here
    return false;
  } else if (!text.empty() && (text[0] == '\\' || text[0] == '/')) {
    DriveFolder('C', prefix);  // the root of the current drive
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    rest = 1;
  }
  posix = prefix + text.substr(rest);
  std::replace(posix.begin(), posix.end(), '\\', '/');
  if (posix.empty()) posix = prefix.empty() ? "" : prefix;
  ResolveCase(posix);
  return true;
}

uint32_t AttributesOf(const struct stat& st) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= kAttrReadOnly;
  return a;
}

bool EntryAttributes(const std::string& posix, uint32_t& attributes, uint64_t* size) {
  struct stat st;
  if (::lstat(posix.c_str(), &st) != 0) return false;
  if (size != nullptr) *size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  if (!S_ISLNK(st.st_mode)) {
    attributes = AttributesOf(st);
    return true;
  }
  struct stat target;
  attributes = (::stat(posix.c_str(), &target) == 0 && S_ISDIR(target.st_mode) ? kAttrDirectory
                                                                                 : kAttrArchive) |
               kAttrReparsePoint;
  return true;
}

}  // namespace posix

using posix::ToPosix;
using posix::EntryAttributes;

uint32_t FileAttributes(const char* path) {
  std::string posix;
  if (path == nullptr || !ToPosix(path, posix)) return kInvalidAttributes;
  if (HasWildcard(posix)) {
    SetError(kErrorInvalidName);
    return kInvalidAttributes;
  }
  uint32_t attributes = 0;
  if (posix.empty() || !EntryAttributes(posix, attributes)) {
    SetErrno();
    return kInvalidAttributes;
  }
  return attributes;
}

// POSIX paths have no limit of the ANSI calls' kind.
uint32_t LongPathAttributes(const char* path) { return FileAttributes(path); }

bool VolumeAnswers(const char* root) {
  if (root == nullptr || !IsAsciiLetter(root[0]) || root[1] != ':' || root[2] != '\\' ||
      root[3] != '\0') {
    SetError(kErrorInvalidName);
    return false;
  }
  std::string folder;
  struct stat st;
  if (!DriveFolder(root[0], folder) || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetError(kErrorNotReady);
    return false;
  }
  return true;
}

bool MakeDirectory(const char* path) {
  std::string posix;
  if (!ToPosix(path, posix)) return false;
  if (::mkdir(posix.c_str(), 0777) != 0) {
    SetErrno();
    return false;
  }
  NoteChange(posix, true);
  return true;
}

uint32_t CurrentDirectory(uint32_t size, char* buffer) {
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  std::string windows;
  if (!cwd || !ToWindows(cwd.get(), windows)) {
    SetError(kErrorPathNotFound);
    return 0;
  }
  if (windows.size() + 1 > size) return static_cast<uint32_t>(windows.size() + 1);
  std::memcpy(buffer, windows.c_str(), windows.size() + 1);
  return static_cast<uint32_t>(windows.size());
}

bool ChangeDirectory(const char* path) {
  std::string posix;
  if (!ToPosix(path, posix)) return false;
  if (::chdir(posix.c_str()) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

std::string FullPathName(const char* path) {
  if (path == nullptr || *path == '\0') return std::string();
  std::string full;
  if (IsAsciiLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    full = path;
  } else if ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    return path;
  } else {
    char cwd[4096];
    const uint32_t n = CurrentDirectory(sizeof cwd, cwd);
    if (n == 0 || n >= sizeof cwd) return std::string();
    full = cwd;
    if (path[0] == '\\' || path[0] == '/') full = full.substr(0, 2) + path;
    else full += std::string("\\") + path;
  }
  std::replace(full.begin(), full.end(), '/', '\\');
  // The next separator from at on, stepped by characters: the trail byte 5C
  // of 表 or ソ is none.
  const auto separator = [&full](std::size_t at) {
    for (const char* p = full.c_str() + at; *p != '\0'; p = NextChar(p)) {
      if (*p == '\\') return static_cast<std::size_t>(p - full.c_str());
    }
    return full.size();
  };
  const bool trailing =
      full.size() > 3 && *PrevChar(full.c_str(), full.c_str() + full.size()) == '\\';
  // Fold "." and ".." components, never above the drive root.
  std::vector<std::string> parts;
  std::size_t i = 3;
  while (i <= full.size()) {
    const std::size_t slash = separator(i);
    const std::string part = full.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out = full.substr(0, 3);
  for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? "\\" : "") + parts[k];
  if (trailing && !parts.empty()) out += '\\';
  return out;
}

std::FILE* OpenStream(const char* path, const char* mode) {
  std::string posix;
  if (!ToPosix(path, posix)) return nullptr;
  // A folder is not a file to open (writing to one fails by itself).
  struct stat st;
  if (mode[0] == 'r' && ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetError(kErrorAccessDenied);
    return nullptr;
  }
  std::FILE* f = std::fopen(posix.c_str(), mode);
  if (f == nullptr && errno == EISDIR) {
    SetError(kErrorAccessDenied);
  } else if (f == nullptr) {
    SetErrno();
  } else if (mode[0] != 'r') {
    NoteChange(posix, true);
  }
  return f;
}

// The build defines _FILE_OFFSET_BITS=64, so off_t is 64 bits everywhere.
static_assert(sizeof(off_t) == 8, "64-bit file positions");

bool SeekStream(std::FILE* stream, int64_t offset, int origin) {
  return ::fseeko(stream, static_cast<off_t>(offset), origin) == 0;
}

int64_t TellStream(std::FILE* stream) { return static_cast<int64_t>(::ftello(stream)); }

namespace {

// unlink or rmdir on the POSIX form of path, a kept listing kept in step.
bool RemoveBy(int (*remove)(const char*), const char* path) {
  std::string posix;
  if (!ToPosix(path, posix)) return false;
  if (remove(posix.c_str()) != 0) {
    SetErrno();
    return false;
  }
  NoteChange(posix, false);
  return true;
}

}  // namespace

bool RemoveFile(const char* path) { return RemoveBy(::unlink, path); }

bool RemoveFolder(const char* path) { return RemoveBy(::rmdir, path); }

bool MoveReplacing(const char* from, const char* to) {
  std::string a, b;
  if (!ToPosix(from, a) || !ToPosix(to, b)) return false;
  if (::rename(a.c_str(), b.c_str()) != 0) {
    SetErrno();
    return false;
  }
  NoteChange(a, false);
  const std::string::size_type slashA = a.rfind('/'), slashB = b.rfind('/');
  const bool sameFolder = slashA == slashB && a.compare(0, slashA == std::string::npos ? 0 : slashA, b, 0,
                                                        slashB == std::string::npos ? 0 : slashB) == 0;
  NoteChange(b, true, !sameFolder);
  return true;
}

bool SetAttributes(const char* path, uint32_t attributes) {
  std::string posix;
  struct stat st;
  if (!ToPosix(path, posix) || ::stat(posix.c_str(), &st) != 0) {
    if (!posix.empty()) SetErrno();
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) != 0 ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (::chmod(posix.c_str(), mode) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool MoveNoReplace(const char* from, const char* to) {
  std::string a, b;
  if (!ToPosix(from, a) || !ToPosix(to, b)) return false;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0) {
    SetErrno();
    return false;
  }
  NoteChange(a, false);
  NoteChange(b, true);
  return true;
}

bool WriteDurably(const char* path, const std::string& bytes) {
  std::string posix;
  if (!ToPosix(path, posix)) return false;
  const int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetErrno();
    return false;
  }
  NoteChange(posix, true);
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok) SetErrno();
  ::close(fd);
  return ok;
}

namespace posix {
bool AddNamed(const std::string& posix, const std::function<bool()>& give) {
  FolderListingCache::Listings* const kept = gListings.load();
  if (kept == nullptr) return give();
  const std::string::size_type slash = posix.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : posix.substr(0, slash + 1);
  {
    std::lock_guard<std::mutex> lock(kept->lock);
    const auto it = kept->byFolder.find(folder);
    if (it != kept->byFolder.end()) ++it->second.naming;
  }
  // The system's call runs unlocked: threads naming files side by side
  // overlap in it.
  const bool given = give();
  std::lock_guard<std::mutex> lock(kept->lock);
  const auto it = kept->byFolder.find(folder);
  if (it == kept->byFolder.end()) return given;
  Listing& listing = it->second;
  if (listing.naming > 0) --listing.naming;
  if (given) listing.byLower.emplace(LowerAscii(posix.substr(slash + 1)), posix.substr(slash + 1));
  if (listing.naming == 0) {
    struct stat st;
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) kept->byFolder.erase(it);
    else Stamp(st, listing);
  }
  return given;
}
}  // namespace posix

// A second one while one lives would leave the first's listings out of step
// with the changes made meanwhile: the first stays the one in use.
FolderListingCache::FolderListingCache() : listings_(new Listings) {
  Listings* none = nullptr;
  if (!gListings.compare_exchange_strong(none, listings_.get())) listings_.reset();
}

FolderListingCache::~FolderListingCache() {
  if (listings_ != nullptr) gListings.store(nullptr);
}

void SetDriveRoot(char letter, const char* posixFolder) {
  std::lock_guard<std::mutex> lock(gDriveLock);
  const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (posixFolder == nullptr) Drives().erase(key);
  else Drives()[key] = posixFolder;
}

}  // namespace plat
