// pak_key_file_posix.cpp: a new key file with O_EXCL, its mode given at
// creation so that the private key is never readable by others, not even
// for a moment.
#include "tools/pak/pak_key_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace paktool {

std::FILE* CreateNewFile(const std::string& path, bool secret) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, secret ? 0600 : 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace paktool
