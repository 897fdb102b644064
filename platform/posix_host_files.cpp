// posix_host_files.cpp: the POSIX side of host_files.h: the host path, a
// new file with O_EXCL, and an unnamed file (O_TMPFILE) named by linkat.
#include "platform/host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix_internal.h"

namespace plat {

bool HostPath(const char* path, std::string& host) { return posix::ToPosix(path, host); }

std::FILE* CreateNewFile(const char* path, bool secret) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, secret ? 0600 : 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
}

UnnamedFile::UnnamedFile(const char* target) {
  // Older kernels name an unnamed file only through its /proc link
  // (LinkPath): without /proc such a file could never be named.
  static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
  if (!procMounted || !posix::ToPosix(target, host_)) return;
  const std::string::size_type slash = host_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : host_.substr(0, slash + 1);
  // Fails on an older kernel, or a file system without such files.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

UnnamedFile::~UnnamedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool UnnamedFile::Write(const char* bytes, std::size_t n) {
  while (n != 0) {
    const ssize_t done = ::write(fd_, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      return false;
    }
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

namespace {

// Names the unnamed file fd path. Linux 6.10 and later let its opener name
// it by the descriptor alone; older kernels ask a privilege for that, and
// the file is named through its /proc link instead. The first refusal
// settles the way for the run.
bool LinkPath(int fd, const std::string& path) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load()) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    // ENOENT may also mean path's folder is gone: only a success through
    // /proc below says the descriptor's way is refused.
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  byDescriptor.store(false);
  return true;
}

// Links the unnamed file fd as host.
bool LinkAs(int fd, const std::string& host) {
  if (LinkPath(fd, host)) return true;
  if (errno != EEXIST) return false;
  // A file of that name is there: named beside it first, then moved over it
  // in one step, so that the name never stands for nothing. The name beside
  // it is a short hidden one, which fits wherever the final name fits (a
  // name of 247 bytes and more plus a suffix would pass the system's 255).
  const std::string::size_type slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  for (int n = 0; n < 1000; ++n) {
    const std::string part = folder + ".pak" + std::to_string(n);
    if (!LinkPath(fd, part)) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::rename(part.c_str(), host.c_str()) != 0) {
      const int error = errno;
      ::unlink(part.c_str());
      errno = error;
      return false;
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

// Every byte reached the file before it has a name; only closing the
// descriptor is left after the link, and a file whose close fails is taken
// away again.
bool UnnamedFile::Name() {
  // Through the kept listing of the folder, which learns the name (extract
  // names files on two threads at once).
  if (!posix::AddNamed(host_, [&] { return LinkAs(fd_, host_); })) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(host_.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace plat
