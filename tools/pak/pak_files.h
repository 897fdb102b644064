// pak_files.h: the files the pak tool writes, each in one way: a stdio
// stream held by one owner that closes it, a temporary file removed unless
// kept, and a file written under a temporary name and moved into place
// only when whole (as zip, tar and rsync do), so that a failure or an
// interruption never leaves a half-written file under the user's name.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/host_files.h"
#include "tools/pak/pak_system.h"

namespace paktool {

// The reason the C runtime gave for a failed call (errno's value).
std::string ErrnoText(int error);

// Owns one stdio stream and closes it on destruction; not copyable.
class StdioFile {
 public:
  StdioFile() = default;
  explicit StdioFile(std::FILE* stream) : stream_(stream) {}
  ~StdioFile() { Reset(); }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  std::FILE* Get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }
  // Closes the stream held, if any, and holds stream.
  void Reset(std::FILE* stream = nullptr);
  // Closes the stream; false (errno tells why) when the close, and with it
  // the last write, failed.
  bool Close();

 private:
  std::FILE* stream_ = nullptr;
};

// A file (system path) removed on destruction unless Keep() was called.
// While it lives it is listed for a second Ctrl-C, which removes the files
// listed and ends the process at once (RemoveTemporaryFilesNow).
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
  int slot_ = -1;  // its place in the list for a second Ctrl-C, or -1
};

// Removes every temporary file that lives now; safe in a signal handler
// (no allocation, no lock, one unlink per file).
void RemoveTemporaryFilesNow();

// A new file for target (system path) written under the temporary name
// and moved over target by Commit; until then target is untouched, and the
// temporary file is removed when the object goes without a Commit.
class ReplacingFile {
 public:
  // Opens temporary in mode ("wb", or "w+b" to read back what was
  // written). Throws ToolError "cannot write SHOWN: why".
  ReplacingFile(std::string temporary, std::string target, const char* mode, std::string shown);

  std::FILE* Stream() const { return stream_.Get(); }
  // Closes the stream and moves the file over target. Throws ToolError
  // "cannot write SHOWN: why" for a failed close, and moveFailure + "SHOWN:
  // why" for a failed move ("cannot replace " where the user's file was
  // there before).
  void Commit(const char* moveFailure = "cannot write ");

 private:
  TemporaryFile temporary_;
  std::string target_;
  std::string shown_;
  StdioFile stream_;
};

// A new file for target (system path) that appears under target's name
// only when whole, at about the cost of one create: written without a name
// where the system has such files (Linux's O_TMPFILE) and named by Commit;
// elsewhere, and where that fails to open, written as ReplacingFile writes,
// under the name temporaryName() gives. A file of target's name is
// replaced by Commit alone; one that goes without a Commit leaves nothing.
class PlacedFile {
 public:
  // Throws ToolError "cannot write SHOWN: why".
  PlacedFile(const std::string& target, std::string shown,
             const std::function<std::string()>& temporaryName);

  // Both throw ToolError "cannot write SHOWN: why".
  void Write(const char* bytes, std::size_t n);
  void Commit();

 private:
  std::string shown_;
  plat::UnnamedFile unnamed_;
  std::unique_ptr<ReplacingFile> named_;
};

}  // namespace paktool
