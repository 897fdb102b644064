// pak_files.cpp: the stdio holder, temporary files and writing under a
// temporary name (pak_files.h).
#include "tools/pak/pak_files.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "tools/pak/pak_inputs.h"

namespace paktool {

std::string ErrnoText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

void StdioFile::Reset(std::FILE* stream) {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = stream;
}

bool StdioFile::Close() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return stream == nullptr || std::fclose(stream) == 0;
}

TemporaryFile::~TemporaryFile() {
  if (!kept_) plat::RemoveFile(path_.c_str());
}

ReplacingFile::ReplacingFile(std::string temporary, std::string target, const char* mode, std::string shown)
    : temporary_(std::move(temporary)), target_(std::move(target)), shown_(std::move(shown)),
      stream_(plat::OpenStream(temporary_.Path().c_str(), mode)) {
  if (!stream_) throw ToolError("cannot write " + shown_ + ": " + ErrnoText(errno));
}

void ReplacingFile::Commit(const char* moveFailure) {
  if (!stream_.Close()) throw ToolError("cannot write " + shown_ + ": " + ErrnoText(errno));
  if (!plat::MoveReplacing(temporary_.Path().c_str(), target_.c_str())) {
    throw ToolError(moveFailure + shown_ + ": " + ErrnoText(errno));
  }
  temporary_.Keep();
}

}  // namespace paktool
