// pak_encoder.h: the one encoder of the .pak format (layout in
// pak_format.cpp, constants and limits in pak_format.h): the header of
// every version, a directory record, the version-0 front, the checks of a
// writer's options, the default key material, and the one error type of
// the writers. The streaming writer (pak_stream_writer.h) writes archives
// with it; the in-memory writer (pak_writer.h) is a thin layer over it for
// the tests' fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pak {

// Why a writer refused to write, or stopped. One type for both writers, so
// that a caller words each reason once (by reason(), never by the text).
// It is an invalid_argument: the writer was handed options, entries or an
// output it cannot make an archive of.
class WriteError : public std::invalid_argument {
 public:
  enum class Reason {
    kBadOption,    // a version above 3, a key block over 256 bytes, a level outside 0 to 9,
                   // a compressed entry in version 0, no spool file
    kOverLimit,    // the archive would reach the format's limit of 2^31 - 1 bytes
    kChanged,      // an entry's source delivered another size than it was given; subject() names it
    kWriteFailed,  // a write, seek or read back of the output or spool failed (errno tells why)
    kZlib,         // zlib refused to compress
  };
  WriteError(Reason reason, const std::string& message, std::string subject = std::string())
      : std::invalid_argument(message), reason_(reason), subject_(std::move(subject)) {}
  Reason reason() const { return reason_; }
  const std::string& subject() const { return subject_; }

 private:
  Reason reason_;
  std::string subject_;
};

namespace encode {

// The fields of one directory record, before the version's name key.
struct Record {
  uint32_t offset = 0;  // from the data area (versions 1-3) or absolute (0)
  uint32_t size = 0;
  uint32_t reserved = 0;  // version 0: the word after the offset
  uint32_t compressed = 0;
  uint32_t packedSize = 0;
};

// The fields of a header, written as the version encodes them.
struct Header {
  uint32_t version = 3;
  uint32_t entryCount = 0;
  uint32_t directorySize = 0;
  uint32_t packedDirectorySize = 0;
  uint32_t directoryKey = 0;
  std::string keyBlock;  // up to 256 bytes, padded with zero bytes
};

// Appends v as a little-endian word.
void PutU32(std::string& out, uint32_t v);

// The name key as the reader computes it: over the text up to its first zero.
uint32_t NameKey(const std::string& name);

// A whole zlib stream of n bytes at level; WriteError (kZlib) on failure.
std::string Deflate(const char* bytes, std::size_t n, int level);

// The level of the packed directory (and of the in-memory writer's entries).
constexpr int kDirectoryLevel = 9;

// Refuses options no reader could read: a version above 3, a key block
// over 256 bytes, a level outside 0 to 9, compressed entries in version 0.
void CheckOptions(uint32_t version, std::size_t keyBlockBytes, int level, bool anyCompressed);

// Refuses a position or size at or beyond the format's limit.
void CheckLimit(uint64_t at);

// Version 3 holds the first bytes of a stored entry scrambled: transforms in
// place the n bytes that lie at position `at` of an entry of entrySize bytes
// whose name key is nameKey, as far as they reach into the scrambled front.
// Any split of the entry into pieces gives the same bytes.
void ScrambleFront(char* bytes, std::size_t n, uint64_t at, uint64_t entrySize, uint32_t nameKey);

// Appends the record of an entry of versions 1 to 3 (version 3 XORs every
// word with the name key).
void AppendRecord(std::string& directory, const std::string& name, const Record& r, uint32_t version);

// The header's bytes: HeaderSize(version) of them (versions 1 to 3).
std::string HeaderBytes(const Header& h);

// Where the data of a version-0 archive of these names begins: after the
// header and every record.
uint64_t Version0DataStart(const std::vector<std::string>& names);

// A version-0 archive's header and records, in front of the data.
std::string Version0Front(uint32_t entryCount, const std::vector<std::string>& names,
                          const std::vector<Record>& records);

}  // namespace encode

// The default key material for entries summarised by name, size and CRC-32
// of their bytes: non-zero (the key block's name key too), the same for the
// same contents. Both writers derive it so.
struct EntrySummary {
  std::string name;
  uint64_t size = 0;
  uint32_t crc = 0;
};
std::string DefaultKeyBlockOf(const std::vector<EntrySummary>& entries);
uint32_t DefaultDirectoryKeyOf(const std::vector<EntrySummary>& entries);

}  // namespace pak
