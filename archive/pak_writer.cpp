// pak_writer.cpp: the in-memory .pak writer for fixtures. Every byte of the
// format comes from the encoder (pak_encoder.h); what is added here is where
// a fixture's overrides replace the true values.
#include "archive/pak_writer.h"

#include <zlib.h>

#include "archive/pak_format.h"

namespace pak {

namespace {

using encode::Record;

// One entry as it lands in the archive: its data-area bytes and its record.
struct Prepared {
  std::string data;
  Record record;
};

void CheckOptions(const std::vector<InputEntry>& entries, const WriteOptions& options) {
  bool anyCompressed = false;
  for (const InputEntry& e : entries) anyCompressed = anyCompressed || e.compress;
  encode::CheckOptions(options.version, options.keyBlock.size(), encode::kDirectoryLevel, anyCompressed);
}

// The entries' data-area bytes and record fields; offsets start at first.
std::vector<Prepared> Prepare(const std::vector<InputEntry>& entries, const WriteOptions& options,
                              uint64_t first) {
  std::vector<Prepared> out;
  out.reserve(entries.size());
  uint64_t at = first;
  for (const InputEntry& e : entries) {
    encode::CheckLimit(e.bytes.size());
    Prepared p;
    Record& r = p.record;
    r.size = static_cast<uint32_t>(e.bytes.size());
    if (e.compress) {
      p.data = encode::Deflate(e.bytes.data(), e.bytes.size(), encode::kDirectoryLevel);
      r.compressed = 1;
    } else {
      p.data = e.bytes;
      if (options.version == 3 && !p.data.empty()) {
        encode::ScrambleFront(&p.data[0], p.data.size(), 0, p.data.size(), encode::NameKey(e.name));
      }
    }
    // Applied after compressing or scrambling, so rawData replaces the final bytes, and packedSize
    // and the running offset both follow its length.
    if (e.rawData) p.data = *e.rawData;
    r.packedSize = static_cast<uint32_t>(p.data.size());
    // The offset is checked before it is narrowed to 32 bits; the entry's size was checked the
    // same way on entry to the loop.
    encode::CheckLimit(at);
    r.offset = static_cast<uint32_t>(at);
    // Offsets advance by the true data length before any override. For stored entries of 10 and 20
    // bytes, the offsets are 0 and 10, and overriding the first entry's offset leaves the second
    // at 10.
    at += p.data.size();
    // Record overrides come last, so they change only what the directory claims, never the bytes
    // written or later offsets.
    if (e.offset) r.offset = *e.offset;
    if (e.size) r.size = *e.size;
    if (e.reserved) r.reserved = *e.reserved;
    if (e.compressedFlag) r.compressed = *e.compressedFlag;
    if (e.packedSize) r.packedSize = *e.packedSize;
    out.push_back(std::move(p));
  }
  return out;
}

std::string Directory(const std::vector<InputEntry>& entries, const std::vector<Prepared>& prepared,
                      uint32_t version) {
  std::string dir;
  // prepared is index-parallel to entries, as Prepare builds one Prepared per entry in order.
  for (std::size_t i = 0; i < entries.size(); ++i) encode::AppendRecord(dir, entries[i].name, prepared[i].record, version);
  return dir;
}

std::vector<std::string> Names(const std::vector<InputEntry>& entries) {
  std::vector<std::string> names;
  for (const InputEntry& e : entries) names.push_back(e.name);
  return names;
}

uint32_t EntryCount(const std::vector<InputEntry>& entries, const WriteOptions& options) {
  // The override changes only the count written, never how many records or data blocks follow.
  return options.entryCount ? *options.entryCount : static_cast<uint32_t>(entries.size());
}

std::string WriteVersion0(const std::vector<InputEntry>& entries, const WriteOptions& options) {
  const std::vector<std::string> names = Names(entries);
  // Version-0 offsets start where the front ends, and that position depends on the names, so it is
  // computed before any record exists.
  const std::vector<Prepared> prepared = Prepare(entries, options, encode::Version0DataStart(names));
  std::vector<Record> records;
  for (const Prepared& p : prepared) records.push_back(p.record);
  // The front is built from records that already hold their final offsets, and the data follows it
  // directly.
  std::string out = encode::Version0Front(EntryCount(entries, options), names, records);
  for (const Prepared& p : prepared) out += p.data;
  encode::CheckLimit(out.size());
  return out;
}

}  // namespace

std::string DirectoryBytes(const std::vector<InputEntry>& entries, const WriteOptions& options) {
  CheckOptions(entries, options);
  // Offsets start at 0 as in WriteArchive, so these records are the ones WriteArchive packs for
  // the same entries.
  return Directory(entries, Prepare(entries, options, 0), options.version);
}

std::string WriteArchive(const std::vector<InputEntry>& entries, const WriteOptions& options) {
  CheckOptions(entries, options);
  if (options.version == 0) return WriteVersion0(entries, options);
  const std::vector<Prepared> prepared = Prepare(entries, options, 0);
  const std::string directory = Directory(entries, prepared, options.version);
  // A raw packed directory replaces only the bytes; the header sizes still come from the true
  // directory unless they are overridden too.
  const std::string packed = options.rawPackedDirectory
                                 ? *options.rawPackedDirectory
                                 : encode::Deflate(directory.data(), directory.size(), encode::kDirectoryLevel);
  encode::Header h;
  h.version = options.version;
  h.entryCount = EntryCount(entries, options);
  h.directorySize = options.directorySize ? *options.directorySize : static_cast<uint32_t>(directory.size());
  h.packedDirectorySize =
      options.packedDirectorySize ? *options.packedDirectorySize : static_cast<uint32_t>(packed.size());
  h.directoryKey = options.directoryKey;
  h.keyBlock = options.keyBlock;
  std::string out = encode::HeaderBytes(h) + packed;
  uint64_t total = out.size();
  for (const Prepared& p : prepared) total += p.data.size();
  // The whole size is checked before reserving, so an oversized archive throws instead of
  // allocating, and the size_t cast below cannot truncate.
  encode::CheckLimit(total);
  out.reserve(static_cast<std::size_t>(total));
  for (const Prepared& p : prepared) out += p.data;
  return out;
}

namespace {

std::vector<EntrySummary> Summaries(const std::vector<InputEntry>& entries) {
  std::vector<EntrySummary> out;
  for (const InputEntry& e : entries) {
    EntrySummary s;
    s.name = e.name;
    s.size = e.bytes.size();
    // The CRC-32 covers the contents as readers see them, before compression or scrambling, so
    // compressed and stored copies of the same entry yield the same summary.
    s.crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size())));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::string DefaultKeyBlock(const std::vector<InputEntry>& entries) {
  // Key material depends only on names, sizes and CRCs, so overrides and rawData leave it
  // unchanged.
  return DefaultKeyBlockOf(Summaries(entries));
}

uint32_t DefaultDirectoryKey(const std::vector<InputEntry>& entries) {
  return DefaultDirectoryKeyOf(Summaries(entries));
}

}  // namespace pak
