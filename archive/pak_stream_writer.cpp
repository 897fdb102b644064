// pak_stream_writer.cpp: the streaming .pak writer (plan in
// pak_stream_writer.h). Every byte of the format, the option checks and the
// default keys come from the encoder (pak_encoder.h); what is here is the
// reading, the threads and the order of the writes.
#include "archive/pak_stream_writer.h"

#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "archive/pak_format.h"

namespace pak {

namespace {

using encode::CheckLimit;
using encode::Record;
using R = WriteError::Reason;
constexpr std::size_t kPiece = 1u << 20;       // one read or write
constexpr uint64_t kSmallEntry = 4u << 20;     // read and compressed whole on a worker
constexpr uint64_t kAheadBytes = 32u << 20;    // of small entries held ahead of the writer
constexpr std::size_t kAheadEntries = 512;

void WriteAll(std::FILE* f, const char* bytes, std::size_t n) {
  if (n != 0 && std::fwrite(bytes, 1, n, f) != n) throw WriteError(R::kWriteFailed, "write failed");
}

[[noreturn]] void Changed(const StreamEntry& e) {
  throw WriteError(R::kChanged, "changed while it was read: " + e.name, e.name);
}

// Reads an entry whole (at most its expected size; more is a change).
std::string ReadWhole(const StreamEntry& e, uint32_t& crc) {
  std::unique_ptr<ByteSource> source = e.open();
  std::string bytes(static_cast<std::size_t>(e.size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const std::size_t n = source->Read(&bytes[got], bytes.size() - got);
    if (n == 0) break;
    got += n;
    if (got > e.size) Changed(e);
  }
  if (got != e.size) Changed(e);
  bytes.resize(got);
  crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                    static_cast<uInt>(bytes.size())));
  return bytes;
}

// Streams one entry into f: stored (its first 16 bytes transformed in
// version 3) or deflated piece by piece. Returns the bytes written.
uint64_t StreamEntryTo(std::FILE* f, const StreamEntry& e, uint32_t version, int level, uint32_t& crc) {
  std::unique_ptr<ByteSource> source = e.open();
  std::unique_ptr<char[]> piece(new char[kPiece]);
  std::unique_ptr<char[]> packed(e.compress ? new char[kPiece] : nullptr);
  z_stream z{};
  struct DeflateEnd {
    z_stream* z;
    bool live;
    ~DeflateEnd() {
      if (live) deflateEnd(z);
    }
  } end{&z, false};
  if (e.compress) {
    if (deflateInit(&z, level) != Z_OK) throw WriteError(R::kZlib, "zlib could not compress an entry");
    end.live = true;
  }
  const uint32_t key = version == 3 && !e.compress ? encode::NameKey(e.name) : 0;
  uint64_t in = 0, out = 0;
  uLong sum = crc32(0L, Z_NULL, 0);
  for (bool last = false; !last;) {
    const std::size_t n = source->Read(piece.get(), kPiece);
    last = n == 0;
    if (in + n > e.size) Changed(e);
    sum = crc32(sum, reinterpret_cast<const Bytef*>(piece.get()), static_cast<uInt>(n));
    if (!e.compress) {
      encode::ScrambleFront(piece.get(), n, in, e.size, key);
      WriteAll(f, piece.get(), n);
      out += n;
    } else {
      z.next_in = reinterpret_cast<Bytef*>(piece.get());
      z.avail_in = static_cast<uInt>(n);
      int r;
      do {
        z.next_out = reinterpret_cast<Bytef*>(packed.get());
        z.avail_out = static_cast<uInt>(kPiece);
        r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (r == Z_STREAM_ERROR) throw WriteError(R::kZlib, "zlib could not compress an entry");
        const std::size_t made = kPiece - z.avail_out;
        WriteAll(f, packed.get(), made);
        out += made;
      } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
    }
    in += n;
  }
  if (in != e.size) Changed(e);
  crc = static_cast<uint32_t>(sum);
  return out;
}

// The work of one archive with compressed entries: small compressed entries
// are read and compressed on worker threads, at most kAheadBytes and
// kAheadEntries ahead of the writer, which takes every entry in order.
class Pipeline {
 public:
  Pipeline(const std::vector<StreamEntry>& entries, int level) : entries_(entries), level_(level), slots_(entries.size()) {}

  ~Pipeline() { Stop(); }

  static bool OnWorker(const StreamEntry& e) { return e.compress && e.size <= kSmallEntry; }

  void Start(unsigned threads) {
    std::size_t small = 0;
    for (const StreamEntry& e : entries_) small += OnWorker(e) ? 1 : 0;
    if (threads > small) threads = static_cast<unsigned>(small);
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  // Entry i's packed bytes (a small compressed entry), waiting for them.
  std::string Take(std::size_t i, uint32_t& crc) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return slots_[i].done; });
    Slot& slot = slots_[i];
    if (slot.error) std::rethrow_exception(slot.error);
    std::string packed = std::move(slot.packed);
    crc = slot.crc;
    ahead_ -= entries_[i].size;
    committed_ = i + 1;
    changed_.notify_all();
    return packed;
  }

  void Passed(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    committed_ = i + 1;
    changed_.notify_all();
  }

 private:
  struct Slot {
    bool done = false;
    std::string packed;
    uint32_t crc = 0;
    std::exception_ptr error;
  };

  void Work() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          while (next_ < entries_.size() && !OnWorker(entries_[next_])) ++next_;
          if (stop_ || next_ >= entries_.size()) return;
          const uint64_t size = entries_[next_].size;
          if (next_ < committed_ + kAheadEntries && (ahead_ == 0 || ahead_ + size <= kAheadBytes)) break;
          changed_.wait(lock);
        }
        i = next_++;
        ahead_ += entries_[i].size;
      }
      Slot result;
      try {
        const std::string bytes = ReadWhole(entries_[i], result.crc);
        result.packed = encode::Deflate(bytes.data(), bytes.size(), level_);
      } catch (...) {
        result.error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[i] = std::move(result);
      slots_[i].done = true;
      changed_.notify_all();
    }
  }

  const std::vector<StreamEntry>& entries_;
  const int level_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;       // the next entry a worker may take
  std::size_t committed_ = 0;  // entries before it are written
  uint64_t ahead_ = 0;         // bytes of entries taken and not yet written
  bool stop_ = false;
};

void SeekTo(std::FILE* f, uint64_t at) {
  if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0) throw WriteError(R::kWriteFailed, "seek failed");
}

void Flush(std::FILE* f) {
  if (std::fflush(f) != 0) throw WriteError(R::kWriteFailed, "write failed");
}

// What every archive needs besides its data: the summaries of its entries
// (for the default keys), its records and the progress report.
struct Plan {
  const std::vector<StreamEntry>& entries;
  const StreamOptions& options;
  std::vector<Record> records;
  std::vector<EntrySummary> summaries;

  Plan(const std::vector<StreamEntry>& e, const StreamOptions& o)
      : entries(e), options(o), records(e.size()), summaries(e.size()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      summaries[i].name = entries[i].name;
      summaries[i].size = entries[i].size;
      CheckLimit(entries[i].size);
    }
  }

  void Report(std::size_t i) const {
    if (options.progress) {
      options.progress(entries[i].size, records[i].compressed ? records[i].packedSize : records[i].size);
    }
  }

  uint32_t Version() const { return options.version; }

  // The packed directory of the records.
  std::string PackedDirectory(std::string& directory) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      encode::AppendRecord(directory, entries[i].name, records[i], Version());
    }
    return encode::Deflate(directory.data(), directory.size(), encode::kDirectoryLevel);
  }

  // The header, once the contents (and so the default keys) are known.
  std::string Header(uint32_t directorySize, uint32_t packedSize) const {
    encode::Header h;
    h.version = Version();
    h.entryCount = static_cast<uint32_t>(entries.size());
    h.directorySize = directorySize;
    h.packedDirectorySize = packedSize;
    if (Version() >= 2) {
      h.keyBlock = options.keyBlock ? *options.keyBlock : DefaultKeyBlockOf(summaries);
      h.directoryKey = options.directoryKey ? *options.directoryKey : DefaultDirectoryKeyOf(summaries);
    }
    return encode::HeaderBytes(h);
  }
};

// Every entry stored: the records follow from the sizes given, counted
// from first.
void PlaceStored(Plan& plan, uint64_t first) {
  uint64_t at = first;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    CheckLimit(at);
    plan.records[i].offset = static_cast<uint32_t>(at);
    plan.records[i].size = static_cast<uint32_t>(plan.entries[i].size);
    plan.records[i].packedSize = plan.records[i].size;
    at += plan.entries[i].size;
    CheckLimit(at);
  }
}

uint64_t StreamAll(Plan& plan, std::FILE* out) {
  uint64_t written = 0;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    written += StreamEntryTo(out, plan.entries[i], plan.Version(), plan.options.level, plan.summaries[i].crc);
    plan.Report(i);
  }
  return written;
}

// Version 0: header and records in front, then the data.
uint64_t WriteVersion0(Plan& plan, std::FILE* out) {
  std::vector<std::string> names;
  for (const StreamEntry& e : plan.entries) names.push_back(e.name);
  const uint64_t first = encode::Version0DataStart(names);
  PlaceStored(plan, first);
  const std::string front = encode::Version0Front(static_cast<uint32_t>(names.size()), names, plan.records);
  WriteAll(out, front.data(), front.size());
  const uint64_t data = StreamAll(plan, out);
  Flush(out);
  return first + data;
}

// Versions 1 to 3, every entry stored: a header of zeros, the directory,
// the data, and the header last.
uint64_t WriteStored(Plan& plan, std::FILE* out) {
  PlaceStored(plan, 0);
  std::string directory;
  const std::string packed = plan.PackedDirectory(directory);
  const std::string zeros(pak_format::HeaderSize(plan.Version()), '\0');
  const uint64_t dataStart = zeros.size() + packed.size();
  const uint64_t dataSize = plan.entries.empty() ? 0 : plan.records.back().offset + uint64_t{plan.records.back().size};
  CheckLimit(dataStart + dataSize);
  WriteAll(out, zeros.data(), zeros.size());
  WriteAll(out, packed.data(), packed.size());
  StreamAll(plan, out);
  const std::string header =
      plan.Header(static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(packed.size()));
  Flush(out);
  SeekTo(out, 0);
  WriteAll(out, header.data(), header.size());
  Flush(out);
  return dataStart + dataSize;
}

// The data area of an archive with compressed entries, to the spool: small
// compressed entries from the workers, the others streamed here. Returns
// its size.
uint64_t SpoolData(Plan& plan, std::FILE* spool) {
  Pipeline pipeline(plan.entries, plan.options.level);
  unsigned threads = plan.options.threads != 0 ? plan.options.threads : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  pipeline.Start(threads);
  uint64_t at = 0;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const StreamEntry& e = plan.entries[i];
    uint64_t written;
    if (Pipeline::OnWorker(e)) {
      const std::string packed = pipeline.Take(i, plan.summaries[i].crc);
      WriteAll(spool, packed.data(), packed.size());
      written = packed.size();
    } else {
      written = StreamEntryTo(spool, e, plan.Version(), plan.options.level, plan.summaries[i].crc);
      pipeline.Passed(i);
    }
    Record& r = plan.records[i];
    r.offset = static_cast<uint32_t>(at);
    r.size = static_cast<uint32_t>(e.size);
    r.compressed = e.compress ? 1 : 0;
    r.packedSize = static_cast<uint32_t>(written);
    at += written;
    CheckLimit(at);
    plan.Report(i);
  }
  pipeline.Stop();
  return at;
}

// Copies the spooled data area of size bytes to out.
void CopySpool(std::FILE* spool, uint64_t size, std::FILE* out) {
  Flush(spool);
  SeekTo(spool, 0);
  std::unique_ptr<char[]> piece(new char[kPiece]);
  for (uint64_t left = size; left > 0;) {
    const std::size_t want = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
    if (std::fread(piece.get(), 1, want, spool) != want) {
      throw WriteError(R::kWriteFailed, "the spool file could not be read back");
    }
    WriteAll(out, piece.get(), want);
    left -= want;
  }
}

// Some entry compressed: the data area goes to the spool first, then
// header, directory and the spooled data are written in order.
uint64_t WriteSpooled(Plan& plan, std::FILE* out, std::FILE* spool) {
  const uint64_t data = SpoolData(plan, spool);
  std::string directory;
  const std::string packed = plan.PackedDirectory(directory);
  const std::string header =
      plan.Header(static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(packed.size()));
  const uint64_t total = header.size() + packed.size() + data;
  CheckLimit(total);
  WriteAll(out, header.data(), header.size());
  WriteAll(out, packed.data(), packed.size());
  CopySpool(spool, data, out);
  Flush(out);
  return total;
}

}  // namespace

bool NeedsSpool(const std::vector<StreamEntry>& entries, uint32_t version) {
  if (version == 0) return false;
  for (const StreamEntry& e : entries) {
    if (e.compress) return true;
  }
  return false;
}

uint64_t WriteArchiveStreaming(const std::vector<StreamEntry>& entries, const StreamOptions& options,
                               std::FILE* out, std::FILE* spool) {
  bool anyCompressed = false;
  for (const StreamEntry& e : entries) anyCompressed = anyCompressed || e.compress;
  encode::CheckOptions(options.version, options.keyBlock ? options.keyBlock->size() : 0, options.level,
                       anyCompressed);
  const bool spooled = NeedsSpool(entries, options.version);
  if (spooled && spool == nullptr) throw WriteError(R::kBadOption, "no spool file");
  Plan plan(entries, options);
  if (options.version == 0) return WriteVersion0(plan, out);
  if (!spooled) return WriteStored(plan, out);
  return WriteSpooled(plan, out, spool);
}

}  // namespace pak
