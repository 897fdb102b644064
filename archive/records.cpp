// records.cpp: the in-memory archive header and directory record, and their
// readers: a header of any version, a record of versions 1 to 3 (layout in
// pak_format.cpp; the words and names are read by pak_format's helpers).
#include "archive/records.h"

#include "archive/encryption.h"
#include "archive/kvarchive.h"
#include "archive/pak_format.h"

using namespace pak_format;

KvArchiveHeader::KvArchiveHeader() { EnsureEncryptionTable(); }

bool KvArchiveHeader::ReadHeader(KvArchive& file) {
  if (!ReadU32(file, version)) return false;
  switch (version) {
    case 0:
      return ReadU32(file, entryCount);
    case 1:
      return ReadU32(file, entryCount) && ReadU32(file, directorySize) &&
             ReadU32(file, packedDirectorySize);
    case 2:
      return ReadU32(file, entryCount) && ReadU32(file, directorySize) &&
             ReadU32(file, packedDirectorySize) && ReadU32(file, directoryKey) &&
             file.Read(kKeyBlockBytes, keyBlock) == kKeyBlockBytes;
    case 3: {
      if (file.Read(kKeyBlockBytes, keyBlock) != kKeyBlockBytes) return false;
      if (!ReadU32(file, directoryKey)) return false;
      const uint32_t k = KeyBlockKey(keyBlock);  // the same for both words it keys
      uint32_t a = 0, b = 0, c = 0;
      const bool whole = ReadU32(file, a) && ReadU32(file, b) && ReadU32(file, c);
      directorySize = a ^ k;
      entryCount = b ^ k;
      packedDirectorySize = c ^ directoryKey;
      return whole;
    }
    default:
      return true;  // not a version this reader knows: only version is read
  }
}

namespace {

uint32_t NameKey(uint32_t version, const KvString& name) {
  return EncryptionTable()[EncryptionIndex(version)]->MakeKey(name.Text());
}

// The five words of a version 1-3 record, each XOR key (the XOR
// Transform over four bytes from index 0 is exactly that).
void DecodeWords(const unsigned char* words, uint32_t key, KvArchiveEntry& entry) {
  entry.offset = Le32(words) ^ key;
  entry.size = Le32(words + 4) ^ key;
  entry.reserved = Le32(words + 8) ^ key;
  entry.compressed = Le32(words + 12) ^ key;
  entry.packedSize = Le32(words + 16) ^ key;
}

}  // namespace

// A directory read from memory (the lookup's case) is decoded in place from
// the block; any other file goes through Read. Both hold the record to the
// bytes that are left before anything is allocated for its name.
bool KvArchiveEntry::ReadEntry(KvArchive& directory) {
  constexpr uint32_t kWordBytes = 4 * kRecordWords;
  if (directory.InMemory()) {
    uint32_t left = 0;
    const unsigned char* p = directory.MemoryLeft(left);
    if (p == nullptr || left < kMinRecordBytes) return false;
    const uint32_t n = Le32(p);
    if (n > left - kMinRecordBytes) return false;
    SetNameText(name, p + 4, n);
    DecodeWords(p + 4 + n, NameKey(header.version, name), *this);
    directory.SkipMemory(4 + n + kWordBytes);
    return true;
  }
  const uint32_t left = directory.GetRemaining();
  uint32_t n = 0;
  if (left < kMinRecordBytes || !ReadU32(directory, n)) return false;
  if (n > left - kMinRecordBytes) return false;
  ReadNameText(directory, name, n);
  unsigned char words[kWordBytes];
  if (directory.Read(kWordBytes, words) != kWordBytes) return false;
  DecodeWords(words, NameKey(header.version, name), *this);
  return true;
}
