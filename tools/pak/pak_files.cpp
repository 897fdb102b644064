// pak_files.cpp: the stdio holder, temporary files and writing under a
// temporary name (pak_files.h).
#include "tools/pak/pak_files.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "tools/pak/pak_inputs.h"
#include "tools/pak/pak_system.h"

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

PlacedFile::PlacedFile(const std::string& target, std::string shown,
                       const std::function<std::string()>& temporaryName)
    : shown_(std::move(shown)), unnamed_(OpenUnnamed(target, host_)) {
  if (!unnamed_) named_ = std::make_unique<ReplacingFile>(temporaryName(), target, "wb", shown_);
}

void PlacedFile::Commit() {
  if (named_) {
    named_->Commit();
    return;
  }
  // Every byte reaches the file before it has a name; only closing the
  // descriptor is left after the link, and a file whose close fails is
  // taken away again.
  if (std::fflush(unnamed_.Get()) != 0 || std::ferror(unnamed_.Get()) != 0 ||
      !LinkUnnamed(unnamed_.Get(), host_)) {
    throw ToolError("cannot write " + shown_ + ": " + ErrnoText(errno));
  }
  if (!unnamed_.Close()) {
    const int error = errno;
    std::remove(host_.c_str());
    throw ToolError("cannot write " + shown_ + ": " + ErrnoText(error));
  }
}

}  // namespace paktool
