// archive_format_test.cpp: the pak format readers (ReadHeader, ReadEntry,
// pak_format::ReadFrom) over hand-made bytes, and Inflate.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/encryption.h"
#include "archive/inflate.h"
#include "archive/kvarchive.h"
#include "archive/pak_format.h"
#include "archive/records.h"
#include "tests/unit/archive_fixtures.h"
#include "tests/unit/test_support.h"
#include "text/exceptions.h"

namespace {

using kvfix::Key;
using kvfix::Name;
using kvfix::Record;
using kvfix::U32;

// A memory block exactly as long as bytes (ASan sees every overrun).
class Block {
 public:
  // The vector owns a copy of the bytes for as long as the Block lives; an empty input passes
  // nullptr instead of a pointer into an empty vector.
  explicit Block(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {
    file.OpenMemory(bytes_.empty() ? nullptr : bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  }
  KvArchive file;

 private:
  std::vector<char> bytes_;
};

// ReadFrom reads a 32-bit count, then consumes that many bytes, and the string keeps only the text
// before the first zero byte.
TEST(ArchiveFormat, ReadFrom) {
  struct Row {
    std::string bytes;
    bool null;            // a string without a buffer
    std::string text;
    int64_t consumed;
    const char* why;
  };
  // In the zero-byte row all 4 + 5 = 9 bytes are consumed, though only "ab" is kept; in the
  // negative row 0xFFFFFFFF, taken as -1, gives no buffer and only the 4 count bytes are consumed.
  const Row rows[] = {
      {U32(3) + "abc", false, "abc", 7, "count and text"},
      {U32(0), true, "", 4, "length 0: a null string"},
      {U32(0xFFFFFFFFu) + "abc", true, "", 4, "a negative count gives no buffer"},
      {U32(5) + std::string("ab\0cd", 5), false, "ab", 9, "a zero byte ends the text, all n consumed"},
      {Name("\x83\x5c\x95\x5c"), false, "\x83\x5c\x95\x5c", 8, "trail bytes 5C kept"},
      {std::string("\x03\x00", 2), true, "", 2, "a count cut short: nothing"},
      {U32(3) + "abcdef", false, "abc", 7, "the rest stays unread"},
  };
  for (const Row& r : rows) {
    Block b(r.bytes);
    // s starts with text, so each row shows that ReadFrom replaces the old contents rather than
    // appending to them.
    KvString s("previous");
    pak_format::ReadFrom(b.file, s);
    EXPECT_EQ(s.Buffer() == nullptr, r.null) << r.why;
    EXPECT_STREQ(s.Text(), r.text.c_str()) << r.why;
    EXPECT_EQ(s.Size(), static_cast<int32_t>(r.text.size())) << r.why;
    EXPECT_EQ(s.Length(), static_cast<int32_t>(r.text.size())) << r.why;
    if (s.Buffer() != nullptr) {
      // After a read the string's cursor is back at the start of its buffer.
      EXPECT_EQ(s.cursor, s.Buffer()) << r.why;
    }
    EXPECT_EQ(b.file.GetPosition(), r.consumed) << r.why;
  }
}

// A count larger than the bytes that follow (4 against 3, 0x7FFFFFFF against 0, 1 against 0)
// throws before any buffer is allocated.
TEST(ArchiveFormat, ReadFromRefusesNamesLongerThanTheFile) {
  const std::string rows[] = {U32(4) + "abc", U32(0x7FFFFFFFu), U32(1)};
  for (const std::string& bytes : rows) {
    Block b(bytes);
    KvString s;
    EXPECT_THROW(pak_format::ReadFrom(b.file, s), KvErrorException) << kvtest::Hex(bytes);
    EXPECT_EQ(s.Buffer(), nullptr) << "nothing allocated for the lie";
  }
}

// The same rules hold on a file stream: the third name claims 50 bytes but only 5 follow, so it
// throws.
TEST(ArchiveFormat, ReadFromAStream) {
  kvtest::ScratchFolder scratch;
  kvfix::Rewrite("n.bin", Name("表示") + Name("x") + U32(50) + "short");
  KvArchive f;
  ASSERT_TRUE(f.Open("n.bin", OpenRead));
  KvString s;
  pak_format::ReadFrom(f, s);
  EXPECT_STREQ(s.Text(), "表示");
  pak_format::ReadFrom(f, s);
  EXPECT_STREQ(s.Text(), "x");
  EXPECT_THROW(pak_format::ReadFrom(f, s), KvErrorException);
}

// Pads text with zero bytes to the 256 bytes of a header's key block.
std::string KeyBlock(const std::string& text) {
  std::string k = text;
  k.resize(256, '\0');
  return k;
}

// Name keys, h = h * 137 + c over the bytes taken as signed, modulo 2^32:
// stored version-3 archives carry words keyed this way, so the values are
// fixed (worked out apart from the code).
TEST(ArchiveFormat, NameKeys) {
  struct KeyRow {
    std::string name;
    uint32_t key;
    const char* why;
  };
  // Trace of "abc": h = 97; h = 97 * 137 + 98 = 13387; h = 13387 * 137 + 99 = 1834118 =
  // 0x001BFC86.
  const KeyRow rows[] = {
      {"", 0, "no bytes"},
      {"a", 0x61u, "one byte"},
      {"abc", 0x001BFC86u, "three bytes"},
      {"abcd", 0x0EFA241Au, "four bytes"},
      {"abcde", 0x03DD524Fu, "four and one"},
      {"text\\manual.txt", 0xFD8DB3B5u, "fifteen bytes"},
      {"\x95\x5c\x8e\xa6\x90\xdd\x92\xe8.dat", 0x30899E33u, "double-byte name: bytes above 0x7F count negative"},
      {"data\\folder-0001\\file-000001.b", 0x586F0A22u, "thirty bytes"},
      {"\xff\xfe\xfd\xfc\x80\x81\x82", 0xD5A97581u, "only bytes above 0x7F"},
      {std::string(256, 'Q'), 0xC6FD0D00u, "a whole key block"},
  };
  // The sized static form and the member form that stops at the zero byte must agree on every row.
  KvXorEncryption e;
  for (const KeyRow& r : rows) {
    EXPECT_EQ(KvXorEncryption::MakeKeyN(r.name.data(), static_cast<uint32_t>(r.name.size())), r.key)
        << r.why;
    EXPECT_EQ(e.MakeKey(r.name.c_str()), r.key) << r.why;
  }
}

// Per version, ReadHeader reads: version 0, two words; 1, four words; 2, four words, a key word
// and the 256-byte block; 3, the block, the key word, then directorySize XOR K, entryCount XOR K
// and packedDirectorySize XOR the key word; any other version, only the version word, which still
// counts as a whole header.
TEST(ArchiveFormat, ReadHeaderEveryVersion) {
  const std::string keyed = KeyBlock(std::string("abc\0zzz", 7));
  const uint32_t kAbc = 0x001BFC86u;  // MakeKey("abc"), bytes after the zero do not count
  std::string full(256, 'Q');
  const uint32_t kFull = KvXorEncryption::MakeKeyN(full.data(), 256);
  struct Row {
    std::string bytes;
    bool whole;
    uint32_t version, entryCount, directorySize, packedDirectorySize, directoryKey;
    std::string keyBlock;  // 256 bytes, or empty: all zero
    const char* why;
  };
  // In the version-3 row, K = MakeKey("abc") = 0x001BFC86, so the stored words 100 ^ K and 2 ^ K
  // read back as 100 and 2, while 50 ^ 0x55 is undone by the stored key word 0x55.
  const Row rows[] = {
      {U32(0) + U32(0), true, 0, 0, 0, 0, 0, "", "version 0 without entries"},
      {U32(0) + U32(7) + "rest", true, 0, 7, 0, 0, 0, "", "version 0 reads two words"},
      {U32(1) + U32(2) + U32(100) + U32(50), true, 1, 2, 100, 50, 0, "", "version 1"},
      {U32(2) + U32(2) + U32(100) + U32(50) + U32(0xABCD) + keyed, true, 2, 2, 100, 50, 0xABCD, keyed,
       "version 2 carries the key material, plain words"},
      {U32(3) + keyed + U32(0x55) + U32(100 ^ kAbc) + U32(2 ^ kAbc) + U32(50 ^ 0x55), true, 3, 2, 100,
       50, 0x55, keyed, "version 3: K from the key block up to its zero"},
      {U32(3) + KeyBlock(std::string("\0abc", 4)) + U32(9) + U32(100) + U32(2) + U32(50 ^ 9), true, 3,
       2, 100, 50, 9, KeyBlock(std::string("\0abc", 4)), "first byte zero: K = 0"},
      {U32(3) + full + U32(0) + U32(100 ^ kFull) + U32(2 ^ kFull) + U32(50), true, 3, 2, 100, 50, 0,
       full, "no zero byte: K over exactly 256 bytes"},
      {U32(4) + U32(2) + U32(100), true, 4, 0, 0, 0, 0, "", "version above 3: only the version"},
      {U32(0xFFFFFFFFu), true, 0xFFFFFFFFu, 0, 0, 0, 0, "", "any other version"},
  };
  for (const Row& r : rows) {
    Block b(r.bytes);
    KvArchiveHeader h;
    EXPECT_EQ(h.ReadHeader(b.file), r.whole) << r.why;
    EXPECT_EQ(h.version, r.version) << r.why;
    EXPECT_EQ(h.entryCount, r.entryCount) << r.why;
    EXPECT_EQ(h.directorySize, r.directorySize) << r.why;
    EXPECT_EQ(h.packedDirectorySize, r.packedDirectorySize) << r.why;
    EXPECT_EQ(h.directoryKey, r.directoryKey) << r.why;
    // An empty keyBlock in a row means the block must stay all zero.
    const std::string keyBlock = r.keyBlock.empty() ? std::string(256, '\0') : r.keyBlock;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.keyBlock), 256), keyBlock) << r.why;
  }
}

// Each proper prefix of a header makes ReadHeader return false without throwing; the whole header
// is read to its last byte, 4 + 256 + 16 = 276 bytes for version 3.
TEST(ArchiveFormat, ReadHeaderCutShortAtEveryByte) {
  const std::string headers[] = {
      U32(0) + U32(1),
      U32(1) + U32(1) + U32(24) + U32(20),
      U32(2) + U32(1) + U32(24) + U32(20) + U32(7) + KeyBlock("k"),
      U32(3) + KeyBlock("k") + U32(7) + U32(1) + U32(2) + U32(3),
  };
  for (const std::string& whole : headers) {
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      Block b(whole.substr(0, cut));
      KvArchiveHeader h;
      EXPECT_FALSE(h.ReadHeader(b.file)) << "version " << whole[0] << " cut at " << cut;
    }
    Block b(whole);
    KvArchiveHeader h;
    EXPECT_TRUE(h.ReadHeader(b.file));
    EXPECT_EQ(b.file.GetPosition(), static_cast<int64_t>(whole.size()));
  }
}

// A version-2 header's key word and key block are only stored; the three sizes are read plain
// whatever those hold.
TEST(ArchiveFormat, Version2KeyMaterialChangesNothingRead) {
  for (uint32_t key : {0u, 1u, 0xFFFFFFFFu}) {
    for (const char* block : {"", "abc", "\xff\xff"}) {
      Block b(U32(2) + U32(3) + U32(72) + U32(40) + U32(key) + KeyBlock(block));
      KvArchiveHeader h;
      ASSERT_TRUE(h.ReadHeader(b.file));
      EXPECT_EQ(h.entryCount, 3u);
      EXPECT_EQ(h.directorySize, 72u);
      EXPECT_EQ(h.packedDirectorySize, 40u);
    }
  }
}

// A record is a name count, the name, then five 32-bit words (offset, size, reserved, compressed,
// packedSize), 24 + n bytes in all; in version 3 each word is XORed with the key of the name.
TEST(ArchiveFormat, ReadEntry) {
  const std::string sjis = "\x83\x5c\\\x95\x5c.txt";  // ソ\表.txt
  struct Row {
    uint32_t version;
    std::string bytes;
    std::string name;
    uint32_t offset, size, reserved, compressed, packedSize;
    const char* why;
  };
  // Key of "\x81": the byte taken as signed is -127, so h = 2^32 - 127 = 0xFFFFFF81. In the
  // "ab\0c" row the count is 4 but the key comes from "ab" alone.
  const Row rows[] = {
      {1, Record("a.txt", 10, 20, 30, 0, 40), "a.txt", 10, 20, 30, 0, 40, "version 1 plain"},
      {2, Record("a.txt", 10, 20, 30, 1, 40), "a.txt", 10, 20, 30, 1, 40, "version 2 plain"},
      {3, Record("a.txt", 10, 20, 30, 1, 40, Key("a.txt")), "a.txt", 10, 20, 30, 1, 40,
       "version 3: each word XOR the name's key"},
      {3, Record("", 1, 2, 3, 4, 5), "", 1, 2, 3, 4, 5, "empty name: key 0, plain"},
      {3, Record(sjis, 1, 2, 3, 0, 5, Key(sjis)), sjis, 1, 2, 3, 0, 5, "trail bytes 5C"},
      {3, Record("\x81", 0, 5, 0, 0, 5, 0xFFFFFF81u), "\x81", 0, 5, 0, 0, 5, "key of 0x81"},
      {3, Name(std::string("ab\0c", 4)) + U32(7 ^ Key("ab")) + U32(8 ^ Key("ab")) + U32(Key("ab")) +
              U32(Key("ab")) + U32(Key("ab")),
       "ab", 7, 8, 0, 0, 0, "a zero in the name: the key of the text before it"},
      {1, Record("x", 1, 2, 3, 4, 5) + "trailing", "x", 1, 2, 3, 4, 5, "bytes after the record"},
  };
  for (const Row& r : rows) {
    // Every row is read from a memory block and from a file stream, and both must give the same
    // fields and the same position.
    for (bool memory : {true, false}) {
      kvtest::ScratchFolder scratch;
      KvArchive file;
      Block b(r.bytes);
      KvArchive* source = &b.file;
      if (!memory) {
        kvfix::Rewrite("dir.bin", r.bytes);
        ASSERT_TRUE(file.Open("dir.bin", OpenRead));
        source = &file;
      }
      KvArchiveEntry e;
      e.header.version = r.version;
      ASSERT_TRUE(e.ReadEntry(*source)) << r.why;
      EXPECT_EQ(std::string(e.name.Text()), r.name) << r.why;
      EXPECT_EQ(e.offset, r.offset) << r.why;
      EXPECT_EQ(e.size, r.size) << r.why;
      EXPECT_EQ(e.reserved, r.reserved) << r.why;
      EXPECT_EQ(e.compressed, r.compressed) << r.why;
      EXPECT_EQ(e.packedSize, r.packedSize) << r.why;
      // The position must end at 24 + the stored count, for example 24 + 5 = 29 for "a.txt".
      const std::string stored = r.bytes.substr(0, 4);
      uint32_t n = 0;
      std::memcpy(&n, stored.data(), 4);
      EXPECT_EQ(source->GetPosition(), static_cast<int64_t>(24 + n)) << r.why;
    }
  }
}

// ReadEntry leaves the position at the next record, so a directory is read by calling it again and
// again; past the last record it returns false.
TEST(ArchiveFormat, ReadEntryRecordsInSequence) {
  const std::string dir = Record("longer-name.txt", 0, 1, 0, 0, 1, Key("longer-name.txt")) +
                          Record("s", 1, 2, 0, 0, 2, Key("s")) + Record("", 3, 4, 0, 0, 4);
  Block b(dir);
  KvArchiveEntry e;
  const char* names[] = {"longer-name.txt", "s", ""};
  const uint32_t offsets[] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(e.ReadEntry(b.file));
    EXPECT_STREQ(e.name.Text(), names[i]);
    EXPECT_EQ(e.name.Size(), static_cast<int32_t>(std::strlen(names[i])));
    EXPECT_EQ(e.offset, offsets[i]);
  }
  EXPECT_FALSE(e.ReadEntry(b.file)) << "the directory has ended";
}

// A record cut short at any byte, from memory or from a file, makes ReadEntry return false rather
// than throw.
TEST(ArchiveFormat, ReadEntryRefusesRecordsThatDoNotFit) {
  const std::string whole = Record("name.txt", 1, 2, 3, 4, 5);
  for (bool memory : {true, false}) {
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      kvtest::ScratchFolder scratch;
      Block b(whole.substr(0, cut));
      KvArchive file;
      KvArchive* source = &b.file;
      if (!memory) {
        kvfix::Rewrite("dir.bin", whole.substr(0, cut));
        ASSERT_TRUE(file.Open("dir.bin", OpenRead));
        source = &file;
      }
      KvArchiveEntry e;
      EXPECT_FALSE(e.ReadEntry(*source)) << "cut at " << cut << (memory ? " memory" : " stream");
    }
  }
  // The last lie holds 19 word bytes where five words need 20.
  const std::string lies[] = {
      U32(1000) + "abc" + std::string(20, '\0'),  // the name runs past the directory
      U32(0xFFFFFFFFu) + std::string(40, '\0'),   // a negative length
      U32(0x7FFFFFFFu) + std::string(40, '\0'),
      U32(5) + "abcde" + std::string(19, '\0'),   // the words end one byte short
  };
  for (const std::string& bytes : lies) {
    Block b(bytes);
    KvArchiveEntry e;
    EXPECT_FALSE(e.ReadEntry(b.file)) << kvtest::Hex(bytes.substr(0, 8));
  }
}

// A directory of 2^31 + 24 bytes (a version-1 archive's directory can
// inflate to that) holds one record whose name is 2^31 bytes long: the
// record fits, but no string can hold the name. It must be refused, never
// written through a missing buffer. The block is committed but untouched
// beyond its first bytes; a 32-bit process may not get it at all.
TEST(ArchiveFormat, ReadEntryRefusesANameOfTwoGiB) {
  // 0x80000000 name bytes plus the 24 bytes of count and words make a directory the record exactly
  // fills.
  constexpr uint32_t kNameBytes = 0x80000000u;
  constexpr uint32_t kDirectoryBytes = kNameBytes + 24;
  KvVirtualBlock block;
  if (!block.Allocate(kDirectoryBytes)) GTEST_SKIP() << "no 2 GiB block in this process";
  const std::string length = U32(kNameBytes);
  std::memcpy(block.address, length.data(), length.size());
  std::memcpy(static_cast<char*>(block.address) + 4, "name", 4);
  KvArchive directory;
  directory.OpenMemory(block.address, kDirectoryBytes);
  for (uint32_t version : {1u, 3u}) {
    KvArchiveEntry e;
    e.header.version = version;
    // The oversized name ends in std::bad_alloc rather than a false return, before anything is
    // consumed.
    EXPECT_THROW(e.ReadEntry(directory), std::bad_alloc) << "version " << version;
    EXPECT_EQ(directory.GetPosition(), 0) << "nothing consumed";
  }
}

// A version-0 record is the name, an offset, a word that is skipped and the size; the third
// argument is the byte count left to read from.
TEST(ArchiveFormat, Version0Record) {
  const std::string bytes = Name("x.txt") + U32(100) + U32(0xDEADBEEF) + U32(7);
  Block b(bytes);
  KvArchiveEntry e;
  // ReadVersion0Record must clear this, because version 0 stores nothing compressed.
  e.compressed = 1;  // left from an earlier record
  ASSERT_TRUE(pak_format::ReadVersion0Record(b.file, e, b.file.GetRemaining()));
  EXPECT_STREQ(e.name.Text(), "x.txt");
  EXPECT_EQ(e.offset, 100u);
  EXPECT_EQ(e.size, 7u) << "the second word after the name has no effect";
  EXPECT_EQ(e.compressed, 0u);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    Block c(bytes.substr(0, cut));
    EXPECT_FALSE(pak_format::ReadVersion0Record(c.file, e, c.file.GetRemaining())) << cut;
  }
}

// --- Inflate

const char kInflateFailure[] = "データ解凍に失敗しました。";

// out is one byte longer than outSize, so out.data() stays a valid pointer even when outSize is 0.
void ExpectInflateFailure(const std::string& bytes, uint32_t packedSize, uint32_t outSize,
                          const char* why) {
  Block b(bytes);
  std::vector<unsigned char> out(outSize + 1);
  try {
    Inflate(b.file, packedSize, out.data(), outSize);
    ADD_FAILURE() << why;
  } catch (const KvErrorException& e) {
    EXPECT_STREQ(e.message.Text(), kInflateFailure) << why;
  }
}

// Inflate returns the bytes it produced and leaves the position at the end of the packed input.
TEST(ArchiveInflate, Succeeds) {
  const std::string text = kvfix::Pattern(50000);
  const std::string packed = kvfix::Deflate(text);
  Block b(packed);
  std::vector<unsigned char> out(text.size());
  EXPECT_EQ(Inflate(b.file, static_cast<uint32_t>(packed.size()), out.data(),
                    static_cast<uint32_t>(out.size())),
            text.size());
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  EXPECT_EQ(b.file.GetPosition(), static_cast<int64_t>(packed.size()));
}

TEST(ArchiveInflate, ReadsAtMostPackedSizeInSteps) {
  // An incompressible stream of more than two input steps.
  std::string noise(9980, '\0');
  uint32_t x = 12345;
  // The top byte of a linear congruential sequence gives bytes deflate cannot shrink, and
  // Z_NO_COMPRESSION stores them, so packed stays larger than the text.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string packed = kvfix::Deflate(noise, Z_NO_COMPRESSION);
  ASSERT_GT(packed.size(), 8192u);
  // The bytes appended after the stream show that reading stops at packedSize.
  Block b(packed + "after");
  std::vector<unsigned char> out(noise.size());
  EXPECT_EQ(Inflate(b.file, static_cast<uint32_t>(packed.size()), out.data(),
                    static_cast<uint32_t>(out.size())),
            noise.size());
  EXPECT_EQ(b.file.GetPosition(), static_cast<int64_t>(packed.size()))
      << "nothing beyond packedSize is read";
}

// A buffer larger than the output is allowed; the count returned is what the stream actually held.
TEST(ArchiveInflate, ShorterOutputSucceedsWithTheSmallerCount) {
  const std::string packed = kvfix::Deflate("abc");
  Block b(packed);
  unsigned char out[10] = {};
  EXPECT_EQ(Inflate(b.file, static_cast<uint32_t>(packed.size()), out, 10), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
}

// A packedSize 8 bytes beyond the stream is allowed; the stream's end stops the work and the
// trailing bytes go unread.
TEST(ArchiveInflate, StreamEndingBeforePackedSize) {
  const std::string packed = kvfix::Deflate("abc");
  Block b(packed + "trailing");
  unsigned char out[10] = {};
  EXPECT_EQ(Inflate(b.file, static_cast<uint32_t>(packed.size() + 8), out, 10), 3u);
}

// Every failure raises the same KvErrorException message; p - 1 withholds the stream's last byte,
// and 4999 leaves the buffer one byte short of 5000.
TEST(ArchiveInflate, Failures) {
  const std::string text = kvfix::Pattern(5000);
  const std::string packed = kvfix::Deflate(text);
  const uint32_t p = static_cast<uint32_t>(packed.size());
  std::string corrupt = packed;
  corrupt[p / 2] = static_cast<char>(corrupt[p / 2] ^ 0x55);
  std::string badCheck = packed;
  badCheck[p - 1] = static_cast<char>(badCheck[p - 1] ^ 1);
  ExpectInflateFailure(packed, 0, 5000, "packedSize 0: nothing to inflate");
  ExpectInflateFailure(packed, p - 1, 5000, "the stream does not end within packedSize");
  ExpectInflateFailure(packed.substr(0, p - 3), p, 5000, "a short read: the file ends inside the stream");
  ExpectInflateFailure(packed, p, 4999, "more output than the buffer holds");
  ExpectInflateFailure(packed, p, 0, "no room at all");
  ExpectInflateFailure(corrupt, p, 5000, "a corrupt stream");
  ExpectInflateFailure(badCheck, p, 5000, "a wrong Adler-32");
  ExpectInflateFailure("plain text, not zlib", 20, 100, "no zlib header");
  ExpectInflateFailure("", 10, 100, "an empty file");
}

// An empty stream with no room succeeds with 0 and leaves the buffer untouched.
TEST(ArchiveInflate, EmptyStream) {
  const std::string packed = kvfix::Deflate("");
  Block b(packed);
  unsigned char out[1] = {0x77};
  EXPECT_EQ(Inflate(b.file, static_cast<uint32_t>(packed.size()), out, 0), 0u);
  EXPECT_EQ(out[0], 0x77);
}

// The transforms called directly, the way the record readers call Transform
// (four bytes, separate in and out) and DecryptRead calls Decrypt. The key
// 0x44332211 has the bytes k0..k3 = 11 22 33 44.
TEST(ArchiveFormat, TransformDirectly) {
  constexpr uint32_t kKey = 0x44332211u;
  struct Row {
    std::vector<unsigned char> in;
    int32_t start;
    bool inPlace;
    std::vector<unsigned char> out;
    const char* why;
  };
  const Row rows[] = {
      {{0, 0, 0, 0}, 0, false, {0x11, 0x22, 0x33, 0x44}, "one word: in XOR key, into out"},
      {{0xFF, 0xFF, 0x0F, 0xF0}, 0, false, {0xEE, 0xDD, 0x3C, 0xB4}, "one word, other bytes"},
      {{0, 0, 0, 0}, 1, false, {0x22, 0x33, 0x44, 0x11}, "start index 1: the key turned by a byte"},
      {{0, 0, 0, 0}, 3, false, {0x44, 0x11, 0x22, 0x33}, "start index 3"},
      {{0}, 0, true, {0x22}, "a tail of one byte takes k1"},
      {{0, 0}, 0, true, {0x11, 0x22}, "a tail of two takes k0 k1"},
      {{0, 0, 0}, 0, true, {0x44, 0x11, 0x22}, "a tail of three takes k3 k0 k1"},
      {{0, 0, 0, 0, 0}, 0, true, {0x11, 0x22, 0x33, 0x44, 0x22}, "a word and a tail of one"},
      {{}, 0, false, {}, "length 0 changes nothing"},
  };
  KvXorEncryption xorEncryption;
  KvNoEncryption none;
  for (const Row& r : rows) {
    const int32_t n = static_cast<int32_t>(r.in.size());
    std::vector<unsigned char> in = r.in;
    // The guard byte after the input and the 0x5A fill of out show that nothing past n is read
    // into out or written.
    in.push_back(0xA5);  // a guard byte after the length
    std::vector<unsigned char> out(in.size(), 0x5A);
    if (r.inPlace) {
      xorEncryption.Transform(in.data(), in.data(), n, kKey, r.start);
      EXPECT_EQ(std::vector<unsigned char>(in.begin(), in.begin() + n), r.out) << r.why;
    } else {
      xorEncryption.Transform(out.data(), in.data(), n, kKey, r.start);
      EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + n), r.out) << r.why;
      EXPECT_EQ(std::vector<unsigned char>(in.begin(), in.begin() + n), r.in) << r.why << ": in stays";
      EXPECT_EQ(out[static_cast<std::size_t>(n)], 0x5A) << r.why << ": nothing after the length";
      std::vector<unsigned char> untouched(in.size(), 0x5A);
      // With no encryption Transform does not even copy: out keeps its 0x5A fill.
      none.Transform(untouched.data(), in.data(), n, kKey, r.start);
      EXPECT_EQ(untouched, std::vector<unsigned char>(in.size(), 0x5A)) << r.why << ": no encryption";
    }
    EXPECT_EQ(in.back(), 0xA5) << r.why << ": nothing after the length";
  }
  std::vector<unsigned char> in = {1, 2, 3, 4};
  std::vector<unsigned char> out = {9, 9, 9, 9};
  // A negative length is treated as nothing to do.
  xorEncryption.Transform(out.data(), in.data(), -4, kKey, 0);
  EXPECT_EQ(out, (std::vector<unsigned char>{9, 9, 9, 9})) << "a negative length changes nothing";
}

// Encrypt and Decrypt over a parameter block: the bytes at entry positions 0
// to 15 are XORed with the key of the key text, the rest stay; XOR is its own
// inverse. A block that is not of version 1 is refused by the XOR transform.
TEST(ArchiveFormat, EncryptDecryptDirectly) {
  // MakeKeyN over "abc" gives the key bytes 86 FC 1B 00.
  const uint32_t key = KvXorEncryption::MakeKeyN("abc", 3);  // 0x001BFC86: 86 FC 1B 00
  ASSERT_EQ(key, 0x001BFC86u);
  struct Row {
    uint32_t position, entrySize;
    std::vector<unsigned char> expected;  // from four zero bytes
    const char* why;
  };
  // The key byte follows the entry position mod 4: at 14 the bytes take k2 k3 = 1B 00, and 16 and
  // 17 stay as stored; an entry of three bytes takes the three-byte tail rule, 00 86 FC, and its
  // fourth byte stays 0.
  const Row rows[] = {
      {0, 4, {0x86, 0xFC, 0x1B, 0x00}, "four bytes from the start"},
      {12, 100, {0x86, 0xFC, 0x1B, 0x00}, "the last scrambled word"},
      {14, 100, {0x1B, 0x00, 0, 0}, "two scrambled bytes, then stored ones"},
      {16, 100, {0, 0, 0, 0}, "from position 16 on: as stored"},
      {0, 3, {0x00, 0x86, 0xFC, 0}, "an entry of three: the tail rule, and nothing past its end"},
  };
  KvXorEncryption xorEncryption;
  for (const Row& r : rows) {
    for (bool encrypt : {false, true}) {
      unsigned char bytes[4] = {0, 0, 0, 0};
      KvEncryptionParamV1 block(bytes, r.position, 4, "abc", r.entrySize);
      if (encrypt) {
        xorEncryption.Encrypt(block);
      } else {
        xorEncryption.Decrypt(block);
      }
      EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), r.expected)
          << r.why << (encrypt ? " (Encrypt)" : " (Decrypt)");
      (encrypt ? static_cast<void>(xorEncryption.Decrypt(block))
               : static_cast<void>(xorEncryption.Encrypt(block)));
      EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), std::vector<unsigned char>(4, 0))
          << r.why << ": the other way back";
    }
  }

  // A version-0 block makes the XOR transform throw in both directions and leaves the bytes as
  // they were.
  unsigned char bytes[4] = {1, 2, 3, 4};
  KvEncryptionParamV0 v0(bytes, 0, 4, "abc", 4);
  EXPECT_THROW(xorEncryption.Decrypt(v0), IEncryption::KvVersionDiffelentException);
  EXPECT_THROW(xorEncryption.Encrypt(v0), IEncryption::KvVersionDiffelentException);
  try {
    xorEncryption.Decrypt(v0);
    ADD_FAILURE() << "a version-0 block reached the XOR transform";
  } catch (const KvException& e) {
    EXPECT_EQ(e.code, 0u) << "one of the system's exceptions, without a code";
  }
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{1, 2, 3, 4}))
      << "a refused block is left as it was";
  // No encryption accepts blocks of either version and changes nothing.
  KvNoEncryption none;
  KvEncryptionParamV1 v1(bytes, 0, 4, "abc", 4);
  none.Decrypt(v1);
  none.Encrypt(v0);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{1, 2, 3, 4}))
      << "no encryption changes nothing";

  struct VersionRow {
    uint32_t version, blockVersion;
  };
  // CreateEncryptionParam gives a version-0 block for archive versions 0 to 2, and a version-1
  // block for 3 and above, 0xFFFFFFFF included.
  for (const VersionRow& r : {VersionRow{0, 0}, VersionRow{1, 0}, VersionRow{2, 0}, VersionRow{3, 1},
                              VersionRow{0xFFFFFFFFu, 1}}) {
    std::unique_ptr<KvEncryptionParam> block(CreateEncryptionParam(r.version, bytes, 0, 4, "x", 4));
    EXPECT_EQ(block->GetVersion(), r.blockVersion) << "archive version " << r.version;
  }
}

// The process-wide table of transforms lives until the process ends. It was
// once a static vector whose destructor ran at exit and dropped the only
// pointers to its members, so every program that made an archive header
// ended with a leak report; the leak check at the end of this program is the
// other half of this test.
TEST(ArchiveFormat, EncryptionTableOutlivesTheStaticDestructors) {
  // Calling it after archives have already been made still leaves the same two transforms in
  // order.
  EnsureEncryptionTable();  // what the first archive header does
  ASSERT_EQ(EncryptionTable().size(), 2u);
  EXPECT_NE(dynamic_cast<KvNoEncryption*>(EncryptionTable()[0]), nullptr);
  EXPECT_NE(dynamic_cast<KvXorEncryption*>(EncryptionTable()[1]), nullptr);
}

// A directory scan keeps one name buffer while the names fit. A name of
// exactly the buffer's capacity was once taken to fit: the string then held
// as many bytes as its capacity, which leaves no room for its zero in what
// the capacity promises. Each row is a record read after one whose name made
// a buffer of capacity 64.
TEST(ArchiveFormat, RecordNameOfTheBufferCapacityGetsARoomierBuffer) {
  // The first record's 40-byte name leaves the buffer at capacity 64, which is asserted before the
  // second record is read.
  const std::string first = kvfix::Record(std::string(40, 'a'), 0, 0, 0, 0, 0);
  // A name of 63 fits with room for its zero; 64 equals the capacity and must get a larger buffer,
  // as must 65 and 128.
  for (uint32_t n : {63u, 64u, 65u, 128u}) {
    const std::string block = first + kvfix::Record(std::string(n, 'b'), 0, 0, 0, 0, 0);
    for (bool inMemory : {true, false}) {
      kvtest::ScratchFolder scratch;
      KvArchive directory;
      if (inMemory) {
        directory.OpenMemory(block.data(), static_cast<uint32_t>(block.size()));
      } else {
        kvtest::WriteFile("dir.bin", block);
        ASSERT_TRUE(directory.Open("dir.bin", OpenRead));
      }
      KvArchiveEntry entry;
      entry.header.version = 1;
      ASSERT_TRUE(entry.ReadEntry(directory));
      ASSERT_EQ(entry.name.Capacity(), 64);
      ASSERT_TRUE(entry.ReadEntry(directory)) << n;
      EXPECT_EQ(entry.name.Size(), static_cast<int32_t>(n));
      // Capacity must stay above Size, so the terminating zero always has room.
      EXPECT_GT(entry.name.Capacity(), entry.name.Size())
          << n << (inMemory ? " bytes, from memory" : " bytes, from a file");
    }
  }
}

}  // namespace
