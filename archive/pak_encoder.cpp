// pak_encoder.cpp: the .pak encoder (see pak_encoder.h). The constants, the
// header key and the name keys and XOR are the reader's own (pak_format.h,
// KvXorEncryption), so what is written here is exactly what the reader
// undoes.
#include "archive/pak_encoder.h"

#include <zlib.h>

#include <cstring>

#include "archive/encryption.h"
#include "archive/pak_format.h"

namespace pak {
namespace encode {

using pak_format::kKeyBlockBytes;

void PutU32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                         static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(bytes, 4);
}

uint32_t NameKey(const std::string& name) { return KvXorEncryption().MakeKey(name.c_str()); }

std::string Deflate(const char* bytes, std::size_t n, int level) {
  uLongf packedLength = compressBound(static_cast<uLong>(n));
  std::string packed(packedLength, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedLength,
                reinterpret_cast<const Bytef*>(bytes), static_cast<uLong>(n), level) != Z_OK) {
    throw WriteError(WriteError::Reason::kZlib, "zlib could not compress an entry");
  }
  packed.resize(packedLength);
  return packed;
}

void CheckOptions(uint32_t version, std::size_t keyBlockBytes, int level, bool anyCompressed) {
  using R = WriteError::Reason;
  if (version > pak_format::kHighestVersion) throw WriteError(R::kBadOption, "pak version above 3");
  if (keyBlockBytes > kKeyBlockBytes) throw WriteError(R::kBadOption, "pak key block over 256 bytes");
  if (level < 0 || level > 9) throw WriteError(R::kBadOption, "zlib level outside 0 to 9");
  if (version == 0 && anyCompressed) {
    throw WriteError(R::kBadOption, "version-0 archives hold no compressed entry");
  }
}

void CheckLimit(uint64_t at) {
  if (at > pak_format::kMaxArchiveBytes) {
    throw WriteError(WriteError::Reason::kOverLimit,
                     "the archive would reach the format's limit of 2^31 - 1 bytes");
  }
}

void ScrambleFront(char* bytes, std::size_t n, uint64_t at, uint64_t entrySize, uint32_t nameKey) {
  const uint32_t front = pak_format::kScrambledBytes;
  if (nameKey == 0 || at >= front || n == 0) return;
  // The reader XORs the entry with one pattern made for the whole front
  // (its last bytes keyed by their distance from the front's end), so the
  // pattern is made whole here too, whatever piece of the front this is.
  const uint32_t length = static_cast<uint32_t>(entrySize < front ? entrySize : front);
  unsigned char pattern[pak_format::kScrambledBytes] = {};
  KvXorEncryption().Transform(pattern, pattern, static_cast<int32_t>(length), nameKey, 0);
  for (uint64_t i = at; i < length && i - at < n; ++i) bytes[i - at] ^= static_cast<char>(pattern[i]);
}

void AppendRecord(std::string& directory, const std::string& name, const Record& r, uint32_t version) {
  const uint32_t key = version == 3 ? NameKey(name) : 0;
  PutU32(directory, static_cast<uint32_t>(name.size()));
  directory += name;
  PutU32(directory, r.offset ^ key);
  PutU32(directory, r.size ^ key);
  PutU32(directory, r.reserved ^ key);
  PutU32(directory, r.compressed ^ key);
  PutU32(directory, r.packedSize ^ key);
}

std::string HeaderBytes(const Header& h) {
  unsigned char keyBlock[kKeyBlockBytes] = {};
  std::memcpy(keyBlock, h.keyBlock.data(), h.keyBlock.size() < kKeyBlockBytes ? h.keyBlock.size() : kKeyBlockBytes);
  const char* keyBlockBytes = reinterpret_cast<const char*>(keyBlock);
  std::string out;
  PutU32(out, h.version);
  if (h.version == 1 || h.version == 2) {
    PutU32(out, h.entryCount);
    PutU32(out, h.directorySize);
    PutU32(out, h.packedDirectorySize);
    if (h.version == 2) {
      PutU32(out, h.directoryKey);
      out.append(keyBlockBytes, kKeyBlockBytes);
    }
  } else {
    // Version 3: the key block first, the sizes under its key K.
    const uint32_t k = pak_format::KeyBlockKey(keyBlock);
    out.append(keyBlockBytes, kKeyBlockBytes);
    PutU32(out, h.directoryKey);
    PutU32(out, h.directorySize ^ k);
    PutU32(out, h.entryCount ^ k);
    PutU32(out, h.packedDirectorySize ^ h.directoryKey);
  }
  return out;
}

uint64_t Version0DataStart(const std::vector<std::string>& names) {
  uint64_t at = pak_format::kHeaderSizeV0;
  for (const std::string& name : names) at += pak_format::kMinRecordBytesV0 + name.size();
  return at;
}

std::string Version0Front(uint32_t entryCount, const std::vector<std::string>& names,
                          const std::vector<Record>& records) {
  std::string out;
  PutU32(out, 0);
  PutU32(out, entryCount);
  for (std::size_t i = 0; i < names.size(); ++i) {
    PutU32(out, static_cast<uint32_t>(names[i].size()));
    out += names[i];
    PutU32(out, records[i].offset);
    PutU32(out, records[i].reserved);
    PutU32(out, records[i].size);
  }
  return out;
}

}  // namespace encode

namespace {

uint64_t Fnv(uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// FNV-1a over every name with its length, size and CRC-32, under a seed.
uint64_t SummaryHash(const std::vector<EntrySummary>& entries, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (const EntrySummary& e : entries) {
    const uint64_t length = e.name.size();
    h = Fnv(h, &length, sizeof length);
    h = Fnv(h, e.name.data(), e.name.size());
    h = Fnv(h, &e.size, sizeof e.size);
    h = Fnv(h, &e.crc, sizeof e.crc);
  }
  return h;
}

}  // namespace

// 32 hexadecimal digits of hash(seed) and hash(~seed) for the first seed
// from 1 whose name key is not 0: a text without zero bytes, so the whole
// of it counts for the key.
std::string DefaultKeyBlockOf(const std::vector<EntrySummary>& entries) {
  static const char kDigits[] = "0123456789abcdef";
  for (uint64_t seed = 1;; ++seed) {
    const uint64_t a = SummaryHash(entries, seed);
    const uint64_t b = SummaryHash(entries, ~seed);
    std::string text;
    for (int i = 15; i >= 0; --i) text += kDigits[(a >> (4 * i)) & 0xF];
    for (int i = 15; i >= 0; --i) text += kDigits[(b >> (4 * i)) & 0xF];
    if (KvXorEncryption::MakeKeyN(text.data(), static_cast<uint32_t>(text.size())) != 0) {
      return text;
    }
  }
}

// The hash under the seed 0x6b6579 folded to 32 bits, never 0.
uint32_t DefaultDirectoryKeyOf(const std::vector<EntrySummary>& entries) {
  const uint64_t h = SummaryHash(entries, 0x6b6579ull);
  const uint32_t key = static_cast<uint32_t>(h ^ (h >> 32));
  return key != 0 ? key : 1;
}

}  // namespace pak
