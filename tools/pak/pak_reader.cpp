// pak_reader.cpp: reads an archive's header and directory with the archive
// layer's own header check and directory walk, and each entry by
// positioning a KvArchive on its record, as the lookup does for a name it
// found.
#include "tools/pak/pak_reader.h"

#include <cerrno>
#include <vector>

#include "archive/pak_format.h"
#include "platform/platform.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_inputs.h"
#include "tools/pak/pak_names.h"

namespace paktool {

namespace {

// shown: the archive's path as the user typed it.
[[noreturn]] void Broken(const std::string& shown, const std::string& why) {
  throw ToolError("broken archive " + shown + ": " + why);
}

}  // namespace

// Opens path as a plain disk file: never the archives' entries of that name.
void OpenArchiveFile(KvArchive& file, const std::string& path, const std::string& shown) {
  errno = 0;
  const uint32_t attributes = plat::FileAttributes(path.c_str());
  if (attributes == plat::kInvalidAttributes) throw ToolError("cannot open archive " + shown + ": no such file");
  if (attributes & plat::kAttrDirectory) throw ToolError("cannot open archive " + shown + ": it is a folder");
  errno = 0;
  if (!file.Open(path.c_str(), OpenRead) || file.InArchive()) {
    throw ToolError("cannot open archive " + shown + ": " + ErrnoText(errno));
  }
}

namespace {

}  // namespace

PakReader::PakReader(const std::string& path, const std::string& shown)
    : path_(path), shown_(shown.empty() ? Shown(path) : shown) {
  QuietOpen = true;
  KvArchive file;
  OpenArchiveFile(file, path, shown_);
  const uint32_t fileEnd = pak_format::FileEnd(file.GetSize());
  KvArchiveHeader header;
  switch (pak_format::ReadArchiveHeader(file, header, fileEnd)) {
    case pak_format::HeaderKind::kPak:
      break;
    case pak_format::HeaderKind::kCutShort:
      throw ToolError("not a pak archive (shorter than its header): " + shown_);
    case pak_format::HeaderKind::kUnknownVersion:
      throw ToolError("not a pak archive (its header names no known version): " + shown_);
    case pak_format::HeaderKind::kNoDirectory:
      throw ToolError("not a pak archive (entries without a directory): " + shown_);
  }
  version_ = header.version;
  // The records grow with what is read, never with what the header claims.
  pak_format::DirectoryWalk walk(file, header, path.c_str(), fileEnd);
  KvArchiveEntry record;
  record.header = header;
  while (walk.Next(record)) records_.push_back(record);
}

std::string PakReader::ReadEntry(std::size_t i) {
  KvArchive file;
  OpenArchiveFile(file, path_, shown_);
  if (!file.OpenRecord(records_.at(i))) {
    Broken(shown_, "entry " + Shown(records_[i].name.Text()) + " lies outside the file");
  }
  const uint32_t size = file.GetSize();
  std::string bytes(size, '\0');
  const uint32_t got = size != 0 ? file.Read(size, &bytes[0]) : 0;
  if (got != size) {
    Broken(shown_, "entry " + Shown(records_[i].name.Text()) + " runs past the end of the file");
  }
  return bytes;
}

}  // namespace paktool
