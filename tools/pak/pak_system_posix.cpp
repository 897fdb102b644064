// pak_system_posix.cpp: the Linux side of the pak tool.
#include "tools/pak/pak_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_inputs.h"
#include "tools/pak/pak_names.h"

namespace paktool {

// Linux converts through iconv, which refuses what it cannot convert.
bool LostInConversion(const std::string&) { return false; }

const char* ReplacementText() { return "\xEF\xBF\xBD"; }  // U+FFFD in UTF-8

bool IsTerminal(std::FILE* stream) { return ::isatty(fileno(stream)) != 0; }

bool SamePath(const std::string& a, const std::string& b) {
  const std::string x = plat::FullPathName(a.c_str());
  return !x.empty() && x == plat::FullPathName(b.c_str());
}

bool HostPath(const std::string& system, std::string& host) {
  return plat::posix::ToPosix(system.c_str(), host);
}

UnnamedFile::UnnamedFile(const std::string& target) {
  // Older kernels name an unnamed file only through its /proc link
  // (LinkPath): without /proc such a file could never be named.
  static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
  if (!procMounted || !plat::posix::ToPosix(target.c_str(), host_)) return;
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
  // Through the platform layer, whose kept listing of the folder learns the
  // name (extract names files on two threads at once).
  if (!plat::posix::AddNamed(host_, [&] { return LinkAs(fd_, host_); })) return false;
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

// The walk compares with the path as typed (std::filesystem::equivalent).
std::string PathToSkip(const std::string& typed, const std::string&) { return typed; }

std::string RemovablePath(const std::string& system) {
  std::string posix;
  return plat::posix::ToPosix(system.c_str(), posix) ? posix : std::string();
}

void RemoveNow(const char* removable) { ::unlink(removable); }

void OnSecondInterrupt() {
  RemoveTemporaryFilesNow();
  ::_exit(130);
}

std::string LastSystemError() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

void SetBinaryOutput(std::FILE*) {}

std::string JsonText(const std::string& ansi) {
  std::string utf8;
  ToTerminalText(ansi, utf8);  // bad bytes become U+FFFD
  std::string out = "\"";
  for (const char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

bool FileBytes(const std::string& path, uint64_t& bytes) {
  std::FILE* f = plat::OpenStream(path.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat st;
  const bool ok = ::fstat(fileno(f), &st) == 0;
  std::fclose(f);
  if (ok) bytes = static_cast<uint64_t>(st.st_size);
  return ok;
}

// --- The walk of pak create's inputs: the UTF-8 names themselves, so that a
// name without a code page 932 form is reported rather than passed over.

void CheckNamePart(const std::string& part) {
  // A Linux name may hold a backslash, which the archive would take for a
  // separator.
  if (part.find('\\') != std::string::npos) {
    throw ToolError("name holds a backslash, the archive's separator: " + part);
  }
}

std::string::size_type LastSeparator(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.rfind('/');
}

namespace fs = std::filesystem;

PathKind KindOfPath(const std::string& path, uint64_t& size) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) return PathKind::kFolder;
  if (!fs::is_regular_file(status)) return PathKind::kNone;
  size = static_cast<uint64_t>(fs::file_size(path, ec));
  return PathKind::kFile;
}

namespace {

void WalkPath(const fs::path& folder, const std::string& prefix, const fs::path& skip,
          std::vector<InputFile>& out, std::vector<std::string>* problems, const LeaveOut* leaveOut) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw ToolError("cannot read folder " + folder.string() + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
   try {
    const fs::path child = it->path();
    const std::string name = JoinName(prefix, child.filename().string());
    if (leaveOut != nullptr && (*leaveOut)(name)) continue;
    const fs::file_status linkStatus = fs::symlink_status(child, ec);
    const fs::file_status status = fs::status(child, ec);
    if (fs::is_directory(status)) {
      if (fs::is_symlink(linkStatus)) {
        throw ToolError("will not follow a link to a folder: " + child.string());
      }
      WalkPath(child, name, skip, out, problems, leaveOut);
    } else if (fs::is_regular_file(status)) {
      if (!skip.empty() && fs::equivalent(child, skip, ec)) continue;
      out.push_back(InputFile{name, child.string(), static_cast<uint64_t>(fs::file_size(child, ec))});
      CheckStorable(out.back());
    } else {
      throw ToolError("not a file or folder: " + child.string());
    }
   } catch (const ToolError& e) {
    if (problems == nullptr) throw;
    problems->push_back(e.what());
   }
  }
  if (ec) throw ToolError("cannot read folder " + folder.string() + ": " + ec.message());
}

}  // namespace

void WalkFolder(const std::string& folder, const std::string& prefix, const std::string& skip,
                std::vector<InputFile>& out, std::vector<std::string>* problems,
                const LeaveOut* leaveOut) {
  WalkPath(folder, prefix, skip, out, problems, leaveOut);
}

std::FILE* OpenInput(const InputFile& file) {
  std::FILE* f = std::fopen(file.osPath.c_str(), "rb");
  if (f == nullptr) throw ToolError("cannot open " + file.osPath + ": " + std::strerror(errno));
  return f;
}

}  // namespace paktool
