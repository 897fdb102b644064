// pak_files.cpp: the stdio holder, temporary files and writing under a
// temporary name (pak_files.h).
#include "tools/pak/pak_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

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

namespace {

// The temporary files that live now, by the path the system's own removal
// takes, for a signal handler: fixed room, each slot published by its flag
// only when its path is whole. pak holds three at most (an archive and its
// spool, or one extracted file on each thread that writes them).
constexpr int kSlots = 8;
constexpr std::size_t kSlotBytes = 4096;
char gSlotPath[kSlots][kSlotBytes];
volatile std::sig_atomic_t gSlotUsed[kSlots];

std::mutex gSlotLock;  // for taking a slot; freeing one is a single store

int ListTemporary(const std::string& path) {
  const std::string removable = RemovablePath(path);
  if (removable.empty() || removable.size() >= kSlotBytes) return -1;
  std::lock_guard<std::mutex> hold(gSlotLock);
  for (int i = 0; i < kSlots; ++i) {
    if (gSlotUsed[i] != 0) continue;
    std::memcpy(gSlotPath[i], removable.c_str(), removable.size() + 1);
    gSlotUsed[i] = 1;
    return i;
  }
  return -1;
}

}  // namespace

void RemoveTemporaryFilesNow() {
  for (int i = 0; i < kSlots; ++i) {
    if (gSlotUsed[i] != 0) RemoveNow(gSlotPath[i]);
  }
}

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)), slot_(ListTemporary(path_)) {}

TemporaryFile::~TemporaryFile() {
  if (slot_ >= 0) gSlotUsed[slot_] = 0;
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
    : shown_(std::move(shown)), unnamed_(target.c_str()) {
  if (unnamed_.IsOpen()) return;
  // The temporary name is the first one free: it is chosen and made in one
  // step, or two threads writing side by side could choose the same.
  static std::mutex choosing;
  std::lock_guard<std::mutex> hold(choosing);
  named_ = std::make_unique<ReplacingFile>(temporaryName(), target, "wb", shown_);
}

void PlacedFile::Write(const char* bytes, std::size_t n) {
  const bool written = named_ ? std::fwrite(bytes, 1, n, named_->Stream()) == n : unnamed_.Write(bytes, n);
  if (!written) throw ToolError("cannot write " + shown_ + ": " + ErrnoText(errno));
}

void PlacedFile::Commit() {
  if (named_) named_->Commit();
  else if (!unnamed_.Name()) throw ToolError("cannot write " + shown_ + ": " + ErrnoText(errno));
}

}  // namespace paktool
