// pak_key_file_win32.cpp: a new key file with _O_EXCL. Windows has no mode
// bits: the file takes its folder's permissions, which is why pak help
// keygen says where to keep the private key.
#include "tools/pak/pak_key_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace paktool {

std::FILE* CreateNewFile(const std::string& path, bool /*secret*/) {
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = ::_fdopen(fd, "wb");
  if (f == nullptr) ::_close(fd);
  return f;
}

}  // namespace paktool
