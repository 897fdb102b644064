// host_files.h: what a tool that writes the user's files needs of the
// system beyond the core's calls (platform.h): where a Windows path lies on
// the host, a file made only where nothing has its name, and a file written
// without a name and named only when whole. The POSIX side is
// posix_host_files.cpp, the Windows side platform_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace plat {

// Where a Windows path (code page 932, as the updater's path rules take it:
// any case matches on Linux too) lies for the host's own calls: on Linux the
// POSIX path, on Windows the path itself. False when it has no such form.
bool HostPath(const char* path, std::string& host);

// Creates path (a path as the host's calls take it: on Linux as typed) for
// writing, failing when anything is there, a link too; a secret file only
// its owner may read, given its mode at creation so that it is never
// readable by others, not even for a moment (0600 on Linux; on Windows,
// which has no mode bits, the folder's permissions apply). Null with errno
// set on failure.
std::FILE* CreateNewFile(const char* path, bool secret);

// A new file for target (a Windows path, as HostPath takes it), opened for
// writing without a name in target's folder, so that nothing of it is seen
// until Name gives it target's name whole (Linux's O_TMPFILE). Written
// straight to the system, without a stdio buffer (an extracted file arrives
// in large pieces). Closed, and so gone, when it goes unnamed.
class UnnamedFile {
 public:
  // Not open where the system or its file system has no such file
  // (Windows): the caller writes under a temporary name instead.
  explicit UnnamedFile(const char* target);
  ~UnnamedFile();
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // False with errno set when not every byte was written.
  bool Write(const char* bytes, std::size_t n);
  // Gives the file target's name, replacing a file of that name, and
  // closes it; false with errno set when it cannot (nothing is named then).
  // A folder listing kept (FolderListingCache) learns the name.
  bool Name();

 private:
  int fd_ = -1;
  std::string host_;  // target's host path
};

}  // namespace plat
