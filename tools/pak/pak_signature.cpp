// pak_signature.cpp: pak keygen, pak sign and the signature part of pak
// check. The update is read by pak check's own reading (ReadUpdate), its
// files by update_files.h and update.sig by the archive layer, as the
// updater reads them; update.sig's text is update_manifest.h's alone.
#include "tools/pak/pak_signature.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include "archive/kvarchive.h"
#include "archive/records.h"
#include "paths/kvpath.h"
#include "platform/host_files.h"
#include "platform/platform.h"
#include "sign/key_files.h"
#include "sign/update_files.h"
#include "sign/update_manifest.h"
#include "text/exceptions.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_key_file.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_sign_inputs.h"

namespace paktool {

namespace {

// The time checked against a certificate's days.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

using update_manifest::Difference;
using update_manifest::Entry;

// The last operand is the update folder; with no operand the current folder stays. Any of three
// failures (no code page 932 form makes SystemPath throw, not a folder, cannot change to it) gives
// NoUpdateFolder's message, which gets the attributes so it can tell a missing path from a file.
// Afterwards relative paths resolve inside the update folder, so Sign reads the command line's
// files before calling this.
void EnterFolder(const Invocation& inv) {
  if (inv.operands.empty()) return;
  const std::string& dir = inv.operands.back();
  const std::string ansi = SystemPath(dir);
  const uint32_t attributes = plat::FileAttributes(ansi.c_str());
  if (attributes == plat::kInvalidAttributes || !(attributes & plat::kAttrDirectory) ||
      !plat::ChangeDirectory(ansi.c_str())) {
    throw ToolError(NoUpdateFolder(inv.command, dir, attributes));
  }
}

// An item whose files the updater delivers, and update.sig lists; any
// other is an error of check's.
bool Delivered(const UpdateView::ItemView& item) { return item.status == "file" || item.status == "folder"; }

// The progress line of hashing the files of view's items ("hashing 3/10
// files, 1.2 GB of 3.4 GB (35%)"), cleared when it goes; Ctrl-C stops the
// hashing.
class HashingProgress {
 public:
  // The totals are counted only when the progress shows on a terminal, so no extra walk over the
  // files happens otherwise.
  HashingProgress(const UpdateView& view, bool quiet) : progress_("hashing", quiet) {
    if (!progress_.OnTerminal()) return;
    uint64_t files = 0, bytes = 0;
    for (const UpdateView::ItemView& item : view.items) {
      if (Delivered(item)) update_files::CountItem(item.local, files, bytes);
    }
    progress_.SetTotal(files);
    progress_.SetTotalBytes(bytes);
  }
  update_files::HashProgress Callback() {
    // Each call first checks for Ctrl-C. A finished file counts one file with its bytes; other
    // calls report the bytes hashed so far in the current file. The lambda keeps this, so the
    // HashingProgress must outlive every use of the callback.
    return [this](uint64_t bytesOfFile, bool done) {
      StopIfInterrupted();
      if (done) progress_.Add(1, bytesOfFile, 0);
      else progress_.Partial(bytesOfFile);
    };
  }

 private:
  Progress progress_;
};

// The manifest of the update seen in view; what keeps it from being signed
// goes to problems.
update_manifest::Manifest ManifestOf(const UpdateView& view, std::vector<std::string>& problems,
                                     const update_files::HashProgress& progress) {
  // update.ini is recorded by where it was read from, its size and its SHA-256, all from the bytes
  // the update reading delivered.
  update_manifest::Manifest m;
  m.profileSource = view.source;
  m.profileSize = view.profileBytes.size();
  m.profileSha256 = kvcrypto::Sha256Of(view.profileBytes.data(), view.profileBytes.size());
  for (const UpdateView::ItemView& item : view.items) {
    // Any other item, one outside the update folder too, is an error of check's.
    if (!Delivered(item)) continue;
    std::vector<Entry> found;
    std::string problem;
    // An item whose files cannot be listed or hashed adds its problem and is skipped, so the other
    // items are still hashed and every problem is reported in one run.
    if (!update_files::ItemFiles(item.local, found, problem, progress)) {
      problems.push_back(problem);
      continue;
    }
    for (Entry& e : found) {
      if (!update_manifest::IsPlainPath(e.path)) {
        problems.push_back("item " + item.text + " gives the path " + e.path +
                           ", which update.sig cannot hold (a plain path below the update folder)");
        continue;
      }
      // A path whose folded name matches one already kept is dropped without a problem, as the
      // same file reached through two items. Because the names are folded, "A.txt" after "a.txt"
      // is dropped.
      bool twice = false;  // an item inside another item's folder
      for (const Entry& had : m.files) {
        twice = twice || FoldedName(had.path) == FoldedName(e.path);
      }
      if (!twice) m.files.push_back(std::move(e));
    }
  }
  std::string duplicate;
  // SortFiles puts the files in update.sig's order; any pair it still finds the same becomes a
  // problem naming that path.
  if (!update_manifest::SortFiles(m.files, &duplicate)) problems.push_back("the path " + duplicate + " is given twice");
  return m;
}

// The sequence number of an update signed now: the seconds since 1970,
// which grow from one signing to the next without any record of the last.
uint64_t NowSequence() {
  const int64_t now = Now();
  // A clock at or before 1970 gives sequence 0.
  return now > 0 ? static_cast<uint64_t>(now) : 0;
}

// --sequence N: a decimal number that update.sig can hold.
uint64_t ParseSequence(const std::string& text) {
  // The length cap keeps within what update.sig can hold. The overflow guard n <= (UINT64_MAX -
  // digit) / 10 lets n * 10 + digit fit: with n = 1844674407370955161, digit 5 passes and gives
  // UINT64_MAX, while digit 6 fails since the bound is then 1844674407370955160. Once ok is false
  // it stays false, and an empty text is refused.
  uint64_t n = 0;
  bool ok = !text.empty() && text.size() <= update_manifest::kMaxSizeDigits;
  for (const char c : text) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    ok = ok && c >= '0' && c <= '9' && n <= (UINT64_MAX - digit) / 10;
    if (ok) n = n * 10 + digit;
  }
  if (!ok) throw UsageError("bad --sequence: " + text + " (a decimal number, 0 to " + std::to_string(UINT64_MAX) + ")");
  return n;
}

// Whether sigFile is well formed and its signature is signer's, whatever
// certificate it carries (the key that signs holds no root to check one).
bool SignedBy(const std::string& sigFile, const kvcrypto::PublicKey& signer) {
  std::string signedPart;
  kvcrypto::RawSignature signature{};
  // Parse splits update.sig into the text that was signed and its signature; only the SHA-256 of
  // that text is verified, and no certificate is checked.
  if (update_manifest::Parse(sigFile, &signedPart, &signature).status != update_manifest::Status::kOk) return false;
  return kvcrypto::Verify(signer, kvcrypto::Sha256Of(signedPart.data(), signedPart.size()), signature);
}

// --cert CERT, read, and refused when the updater would refuse what it
// signs: a certificate of another key than signer's (when the key is
// known), or one past its last day. One that holds only from a later day
// is signed with, with a warning.
CertificateFile CheckedCertificate(const Invocation& inv, const kvcrypto::PublicKey* signer) {
  const std::string& typed = inv.Value("--cert");
  CertificateFile cert = ReadCertificateOf(typed);
  const update_cert::Certificate& c = cert.reading.cert;
  // The keys are compared by their public DER encodings. With no signer (--manifest-only reads no
  // key) only the dates are checked.
  if (signer != nullptr && key_files::PublicDer(c.key) != key_files::PublicDer(*signer)) {
    throw ToolError(typed + " certifies the key " + key_files::Fingerprint(c.key) + ", not " + inv.Value("--key") +
                    " (" + key_files::Fingerprint(*signer) + "); nothing signed");
  }
  const int64_t today = update_cert::DayOf(Now());
  switch (update_cert::ValidOn(c, today)) {
    case update_cert::Validity::kExpired:
      throw ToolError(typed + " expired after " + update_cert::DateText(c.validUntil) +
                      ": an updater refuses an update that carries it; certify the key again (pak certify) and "
                      "sign with the new certificate; nothing signed");
    case update_cert::Validity::kNotYetValid:
      // A certificate valid only from a later day is still returned and carried; the warning goes
      // through Fail.
      Fail("warning: " + typed + " holds only from " + update_cert::DateText(c.validFrom) +
           ": until then an updater refuses the update");
      break;
    case update_cert::Validity::kValid:
      break;
  }
  return cert;
}

const char* DifferenceText(Difference::Kind kind) {
  switch (kind) {
    case Difference::kNotSigned: return " is not in update.sig";
    case Difference::kMissing: return " is in update.sig but not in the update";
    case Difference::kChanged: return " is not the file update.sig signed";
  }
  return "";
}

// The manifest, update.sig without its signature line, for signing on
// another machine: to standard output as it is (LF line ends), or to the
// file at path (system form, in full), whole or not at all.
void WriteManifest(const std::string& text, const std::string& path, const Invocation& inv) {
  // An empty path means standard output. Binary mode keeps the LF line ends as they are, and the
  // flush is checked so that a failed write is reported.
  if (path.empty()) {
    SetBinaryOutput(stdout);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      throw ToolError("cannot write the manifest to standard output: " + ErrnoText(errno));
    }
    return;
  }
  // The text goes to path + ".tmp" and is put in place by Commit; a throw before Commit leaves no
  // partial manifest at path.
  ReplacingFile out(path + ".tmp", path, "wb", inv.Value("--output"));
  if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) {
    throw ToolError("cannot write " + inv.Value("--output") + ": " + ErrnoText(errno));
  }
  out.Commit();
}

const char* DifferenceKind(Difference::Kind kind) {
  switch (kind) {
    case Difference::kNotSigned: return "not-signed";
    case Difference::kMissing: return "missing";
    case Difference::kChanged: return "changed";
  }
  return "";
}

// update.sig's bytes through the archive layer, and where it was found;
// false when there is none.
bool ReadSigFile(SignatureReport& report) {
  KvArchive file;
  // Opening by name through the archive layer finds update.sig loose or inside an archive, as the
  // updater would; if it cannot be opened, it counts as absent.
  if (!file.Open(update_manifest::kFileName, OpenRead)) return false;
  report.inArchive = file.InArchive();
  if (report.inArchive) {
    report.archivePath = file.GetPath().Text();
    report.entry = file.GetEntry().name.Text();
  }
  std::string& bytes = report.bytes;
  const uint32_t size = file.GetSize();
  // A file over the limit is not read. Its buffer holds kMaxFileBytes + 1 zero bytes instead, so
  // the manifest reader refuses it by its own size limit and message.
  if (size > update_manifest::kMaxFileBytes) {
    bytes.assign(update_manifest::kMaxFileBytes + 1, '\0');  // the reader names the limit
    return true;
  }
  bytes.assign(size, '\0');
  const uint32_t got = size != 0 ? file.Read(size, &bytes[0]) : 0;
  // A short read leaves only the bytes that arrived, and the reader then sees the cut text.
  bytes.resize(got < size ? got : size);
  return true;
}

// The archive's file name in a SOURCE of update.sig ("ARCHIVE>ENTRY"), and
// the entry; false for the loose file.
bool SplitSource(const std::string& source, std::string& archive, std::string& entry) {
  // The cut is at the first '>': "a.pak>update.ini" gives archive "a.pak" and entry "update.ini".
  const std::string::size_type cut = source.find('>');
  if (cut == std::string::npos) return false;
  archive = source.substr(0, cut);
  entry = source.substr(cut + 1);
  return true;
}

// Why update.ini as read (from source now) is not the one signed (from
// signedSource): the same bytes in an archive of another name say that
// the archive was renamed after signing.
std::string ProfileDifference(const update_manifest::Manifest& signedUpdate, const std::string& source,
                              const std::string& bytes) {
  // Three cases. If update.sig signed "a.pak>update.ini" and the same bytes are now read from
  // "b.pak>update.ini", the archive was renamed. Same bytes from another source, such as a loose
  // file, call for signing again. Other bytes are simply not the signed file.
  const bool sameBytes = signedUpdate.profileSize == bytes.size() &&
                         signedUpdate.profileSha256 == kvcrypto::Sha256Of(bytes.data(), bytes.size());
  std::string archiveNow, entryNow, archiveSigned, entrySigned;
  if (sameBytes && SplitSource(source, archiveNow, entryNow) &&
      SplitSource(signedUpdate.profileSource, archiveSigned, entrySigned) && entryNow == entrySigned) {
    return "archive " + archiveNow + " holds the update.ini that update.sig signed in " + archiveSigned +
           ": it was renamed after signing, and the updater refuses it; name it " + archiveSigned +
           " again or sign again";
  }
  if (sameBytes) {
    return "update.ini is read from " + source + ", but update.sig signed it as " + signedUpdate.profileSource +
           ": the updater refuses it; sign again";
  }
  return "update.ini (" + source + ") is not the one update.sig signed (" + signedUpdate.profileSource + ")";
}

}  // namespace

const CommandSpec kKeygenCommand = {
    "keygen", "PRIVATE PUBLIC",
    "Makes an ECDSA P-256 key pair: PRIVATE (PKCS#8 PEM, readable by you alone) signs, PUBLIC "
    "(SubjectPublicKeyInfo PEM) checks. The updater is built with one public key (-DKV_UPDATE_PUBLIC_KEY=PUBLIC) "
    "and takes updates signed by its private key, or by a signing key that key certified (pak certify). Never "
    "overwrites a file. Keep PRIVATE off the build and download machines, on a disk of its own or in a "
    "password manager, with a copy in a safe place: whoever holds it can sign updates that the updater "
    "delivers, and an updater built with PUBLIC takes no other key, so losing it means shipping a new updater.",
    {{"--root", nullptr,
      "the pair is a root: its public key is built into the updater, and its private key, kept offline, only "
      "certifies signing keys (pak certify)"}},
    2, 2, &Keygen};

// --key means the private key in a normal run but the public key with --signature; Sign reads it
// accordingly.
const CommandSpec kSignCommand = {
    "sign", "[DIR]",
    "Writes update.sig in DIR (default: the current folder): the SHA-256 of update.ini and of every file the "
    "updater will deliver, read as pak check reads them, signed with the private key. Refuses an update that "
    "pak check finds errors in. To sign on another machine, --manifest-only writes what is to be signed and "
    "--signature puts the signature made there into update.sig; give both runs the same --sequence and --cert.",
    {{"--key", "KEY",
      "the private key: PKCS#8 as pak keygen and openssl genpkey write it, passphrase-protected or not, or an "
      "EC PRIVATE KEY of openssl ecparam; PEM or DER. With --signature, the public key to check the signature "
      "with"},
     {"--passphrase-file", "FILE",
      "take an encrypted key's passphrase from the first line of FILE (- for standard input) instead of asking "
      "on the terminal"},
     {"--manifest-only", nullptr,
      "sign nothing: write the manifest, update.sig without its signature line, to standard output for signing "
      "elsewhere"},
     {"--output", "FILE", "with --manifest-only: write the manifest to FILE, whole or not at all"},
     {"--signature", "SIG",
      "write update.sig with SIG, the manifest's signature made elsewhere (DER as openssl dgst -sha256 -sign "
      "writes it, or r and s of 32 bytes each), once it checks with --key PUBLIC against the update as it is "
      "now"},
     {"--cert", "CERT",
      "carry CERT, the root's certificate for the signing key (pak certify), in update.sig: an updater built with "
      "the root's public key then takes the update; refused when CERT is for another key or has expired"},
     {"--sequence", "N",
      "the update's sequence number, which must grow from one update of the product to the next (default: the "
      "seconds since 1970 at signing); needed with --signature: the N of the signed manifest's line "
      "\"sequence N\""}},
    0, 1, &Sign};

int Keygen(const Invocation& inv) {
  NeedCryptography();
  const std::string& privatePath = inv.operands[0];
  const std::string& publicPath = inv.operands[1];
  if (privatePath == publicPath) throw UsageError("PRIVATE and PUBLIC must be two files");
  // Both names are checked before a key is made, so an existing file costs no key generation.
  for (const std::string* p : {&privatePath, &publicPath}) {
    StdioFile there(std::fopen(p->c_str(), "rb"));
    if (there) throw ToolError(*p + " exists: pak keygen never overwrites a file");
  }
  kvcrypto::PrivateKey key;
  if (!kvcrypto::Generate(key)) throw ToolError("the system made no key pair");
  // The DER and the private value are zeroed once privatePem holds them. privatePem itself is
  // zeroed on both the success and failure paths below, while key.pub stays for the fingerprint.
  std::vector<uint8_t> der = key_files::PrivateDer(key);
  std::string privatePem = key_files::Pem(key_files::kPrivateLabel, der);
  std::fill(der.begin(), der.end(), 0);
  std::fill(key.d.begin(), key.d.end(), 0);
  const std::string publicPem = key_files::Pem(key_files::kPublicLabel, key_files::PublicDer(key.pub));

  // Each file whole or not at all; the private key goes when the public one fails.
  std::vector<std::string> written;
  // Each path is recorded as soon as it is created, so a failed write also removes that partial
  // file. The secret flag is set for the private key alone, and Close is checked because a write
  // can fail there.
  auto write = [&](const std::string& path, const std::string& text, bool secret) {
    StdioFile f(plat::CreateNewFile(path.c_str(), secret));
    if (!f) throw ToolError("cannot create " + path + ": " + ErrnoText(errno));
    written.push_back(path);
    if (std::fwrite(text.data(), 1, text.size(), f.Get()) != text.size() || !f.Close()) {
      throw ToolError("cannot write " + path + ": " + ErrnoText(errno));
    }
  };
  try {
    write(privatePath, privatePem, true);
    write(publicPath, publicPem, false);
  } catch (...) {
    // If the public key cannot be written, the private one already written is removed, so no half
    // pair is left.
    for (const std::string& path : written) std::remove(path.c_str());
    std::fill(privatePem.begin(), privatePem.end(), '\0');
    throw;
  }
  std::fill(privatePem.begin(), privatePem.end(), '\0');
  if (!inv.quiet && inv.Has("--root")) {
    std::printf("wrote the root key %s (private: keep it offline, for pak certify) and %s (public: build the "
                "updater with it), key fingerprint %s\n",
                privatePath.c_str(), publicPath.c_str(), key_files::Fingerprint(key.pub).c_str());
  } else if (!inv.quiet) {
    std::printf("wrote %s (private: keep it secret) and %s (public), key fingerprint %s\n", privatePath.c_str(),
                publicPath.c_str(), key_files::Fingerprint(key.pub).c_str());
  }
  return 0;
}

int Sign(const Invocation& inv) {
  const bool manifestOnly = inv.Has("--manifest-only");
  const bool detached = inv.Has("--signature");
  if (manifestOnly && (inv.Has("--key") || detached || inv.Has("--passphrase-file"))) {
    throw UsageError("--manifest-only signs nothing: it takes no --key, --passphrase-file or --signature");
  }
  if (inv.Has("--output") && !manifestOnly) throw UsageError("--output goes with --manifest-only");
  if (detached && inv.Has("--passphrase-file")) {
    throw UsageError("--signature is checked with the public key (--key PUBLIC), which has no passphrase");
  }
  if (!manifestOnly && !inv.Has("--key")) {
    throw UsageError(detached ? "pak sign --signature needs --key PUBLIC to check the signature with"
                              : "pak sign needs --key PRIVATE");
  }
  // The manifest signed elsewhere holds a sequence number this run cannot
  // guess; the signature checks only against the same one.
  if (detached && !inv.Has("--sequence")) {
    throw UsageError("pak sign --signature needs --sequence N, the N of the line \"sequence N\" in the manifest "
                     "that was signed");
  }
  // The sequence is parsed before any file is read, so a bad --sequence fails at once.
  const uint64_t sequence = inv.Has("--sequence") ? ParseSequence(inv.Value("--sequence")) : NowSequence();
  NeedCryptography();
  // What the command line names is read, or its full path taken, before the
  // update's folder is entered.
  kvcrypto::PrivateKey key;
  // key.d is zeroed whenever Sign returns or throws, and in every mode.
  kvcrypto::WipedOnExit<std::array<uint8_t, kvcrypto::kCoordinateBytes>> wipeKey(key.d);
  kvcrypto::PublicKey publicKey;
  std::vector<kvcrypto::RawSignature> signatures;
  std::string output;
  // Three modes. --manifest-only reads no key and only turns --output into a full path now, since
  // EnterFolder will change the current folder; "-" leaves output empty, which means standard
  // output. --signature reads a public key and every reading of the signature; otherwise the
  // private key is read.
  if (manifestOnly) {
    if (inv.Has("--output") && inv.Value("--output") != "-") {
      output = plat::FullPathName(SystemPath(inv.Value("--output")).c_str());
      if (output.empty()) throw ToolError("cannot write " + inv.Value("--output") + ": no such path");
    }
  } else if (detached) {
    publicKey = ReadPublicKeyOf(inv.Value("--key"));
    signatures = ReadDetachedSignature(inv.Value("--signature"));
  } else {
    const std::string passphraseFile = inv.Has("--passphrase-file") ? inv.Value("--passphrase-file") : "";
    // passphraseFile lives until the call returns; the pointer is null when the option is absent.
    key = ReadPrivateKeyOf(inv.Value("--key"), inv.Has("--passphrase-file") ? &passphraseFile : nullptr);
    publicKey = key.pub;
  }
  CertificateFile cert;
  if (inv.Has("--cert")) cert = CheckedCertificate(inv, manifestOnly ? nullptr : &publicKey);
  // This comes only after every file named on the command line has been read or resolved.
  EnterFolder(inv);
  UpdateView view;
  QuietOpen = true;
  const int read = ReadUpdate(view);
  if (read != 0) return read;
  // problems starts from the update reading's own errors, and ManifestOf adds what keeps the files
  // from being signed.
  std::vector<std::string> problems = view.errors;
  update_manifest::Manifest manifest;
  {
    HashingProgress hashing(view, inv.quiet);
    manifest = ManifestOf(view, problems, hashing.Callback());
  }
  // The sequence and certificate are part of the signed text, so a signature made elsewhere checks
  // only with the same --sequence and --cert.
  manifest.sequence = sequence;
  manifest.certificate = cert.bytes;
  if (!problems.empty()) {
    for (const std::string& p : problems) Fail("error: " + Shown(p));
    Fail("nothing signed: update.sig is written only for an update without errors (see pak check)");
    return 1;
  }
  uint64_t bytes = 0;
  for (const Entry& e : manifest.files) bytes += e.size;
  const std::size_t count = manifest.files.size();
  std::string what = "update.ini from " + Shown(manifest.profileSource) + ", " + std::to_string(count) +
                     (count == 1 ? " file, " : " files, ") + Bytes(bytes) + ", sequence " + std::to_string(sequence);
  if (inv.Has("--cert")) what += ", certificate " + cert.reading.cert.serial;
  const std::string text = update_manifest::Text(manifest);
  if (manifestOnly) {
    WriteManifest(text, output, inv);
    if (!output.empty() && !inv.quiet) {
      std::printf("wrote the manifest to %s: %s\n", inv.Value("--output").c_str(), what.c_str());
    }
    return 0;
  }
  std::string sig;
  if (detached) {
    // Each reading of the signature file is tried, and the first one that verifies against the
    // manifest rebuilt now is kept. A 64-byte file may give two candidates, of which one is
    // expected to verify.
    for (const kvcrypto::RawSignature& raw : signatures) {
      const std::string candidate = update_manifest::WithSignature(text, raw);
      if (sig.empty() && SignedBy(candidate, publicKey)) sig = candidate;
    }
    if (sig.empty()) {
      throw ToolError(inv.Value("--signature") + " is not " + inv.Value("--key") +
                      "'s signature of this update's manifest: the update has changed since the manifest was "
                      "written, another key signed it, or --sequence or --cert is not the manifest's; nothing "
                      "written");
    }
  } else {
    const std::string& keyPath = inv.Value("--key");
    if (!update_manifest::Sign(manifest, key, sig)) throw ToolError("the system refused to sign with " + keyPath);
    // CNG signs with a private value that does not belong to the public key
    // beside it; such a signature is refused here, not by the updater.
    if (!SignedBy(sig, key.pub)) {
      throw ToolError("cannot use " + keyPath + " as a private key: its public key is not its private key's");
    }
  }
  // update.sig is written in the current folder, which is the update folder after EnterFolder,
  // through a ".tmp" file that Commit puts in place.
  ReplacingFile out(std::string(update_manifest::kFileName) + ".tmp", update_manifest::kFileName, "wb",
                    update_manifest::kFileName);
  if (std::fwrite(sig.data(), 1, sig.size(), out.Stream()) != sig.size()) {
    throw ToolError(std::string("cannot write ") + update_manifest::kFileName + ": " + ErrnoText(errno));
  }
  out.Commit();
  if (!inv.quiet) {
    std::printf("signed update.sig%s: %s\n",
                detached ? (" with " + inv.Value("--signature") + ", checked with " + inv.Value("--key")).c_str() : "",
                what.c_str());
  }
  return 0;
}

CheckKey ReadCheckKey(const std::string& typed) {
  NeedCryptography();
  return CheckKey{typed, ReadPublicKeyOf(typed)};
}

// Every finding goes both into errors, as a message, and into report, as a status word and
// summary; each early return leaves the status that explains why checking stopped there.
void CheckSignature(const UpdateView& view, const CheckKey* key, bool quiet, std::vector<std::string>& errors,
                    SignatureReport& report) {
  if (key != nullptr) report.fingerprint = key_files::Fingerprint(key->key);
  try {
    // Reading through the archive layer can throw for a broken archive; that is reported as an
    // unreadable update.sig, not as a failure of the whole check.
    report.found = ReadSigFile(report);
  } catch (...) {
    errors.push_back("update.sig cannot be read: " + FailureText(std::current_exception()));
    report.status = "invalid";
    report.summary = "unreadable";
    return;
  }
  if (!report.found) {
    report.status = "missing";
    // A missing update.sig is an error only when a key is given; without one it is just reported
    // as missing.
    if (key != nullptr) errors.push_back("there is no update.sig: an updater built with the key refuses the update");
    return;
  }
  update_manifest::Reading r;
  // With a key, Read checks the signature and certificate as of now; without one, Parse only reads
  // the text.
  if (key != nullptr) {
    r = update_manifest::Read(report.bytes, key->key, Now());
  } else {
    r = update_manifest::Parse(report.bytes, nullptr, nullptr);
  }
  if (r.status == update_manifest::Status::kMalformed) {
    errors.push_back("update.sig is broken: " + r.reason);
    report.status = "invalid";
    report.summary = "broken";
    return;
  }
  // The sequence and certificate are recorded before the status cases, so the report holds them
  // even when a case returns.
  report.parsed = true;
  report.sequence = r.manifest.sequence;
  report.certified = !r.manifest.certificate.empty();
  report.certificate = r.certificate;
  const update_cert::Certificate& cert = r.certificate;
  switch (r.status) {
    case update_manifest::Status::kBadSignature:
      errors.push_back(report.certified ? "update.sig is not signed by the key its certificate certifies"
                                        : "update.sig is not signed by " + key->typed);
      report.status = "foreign-key";
      report.summary = report.certified ? "not signed by the certified key" : "not signed by " + key->typed;
      return;
    case update_manifest::Status::kCertificateNotByKey:
      errors.push_back("update.sig carries a certificate that " + key->typed +
                       " did not make: an updater built with it refuses the update");
      report.status = "foreign-key";
      report.summary = "its certificate is not made by " + key->typed;
      return;
    case update_manifest::Status::kCertificateExpired:
      errors.push_back("update.sig's certificate expired after " + update_cert::DateText(cert.validUntil) +
                       ": the updater refuses the update; certify the signing key again and sign again");
      report.status = "expired";
      report.summary = "its certificate expired after " + update_cert::DateText(cert.validUntil);
      return;
    case update_manifest::Status::kCertificateNotYetValid:
      errors.push_back("update.sig's certificate holds only from " + update_cert::DateText(cert.validFrom) +
                       ": the updater refuses the update before that day");
      report.status = "not-yet-valid";
      report.summary = "its certificate holds only from " + update_cert::DateText(cert.validFrom);
      return;
    case update_manifest::Status::kOk:
    case update_manifest::Status::kMalformed:
      break;
  }
  // Only the errors added from here on decide the status below, not those the caller gathered
  // before.
  const std::size_t before = errors.size();
  if (!update_manifest::ProfileMatches(r.manifest, view.source, view.profileBytes)) {
    errors.push_back(ProfileDifference(r.manifest, view.source, view.profileBytes));
    // A changed update.ini is listed under update.sig's loose-file source name.
    report.differences.push_back(SignatureReport::Difference{update_manifest::kLooseSource, "changed"});
  }
  HashingProgress hashing(view, quiet);
  for (const UpdateView::ItemView& item : view.items) {
    if (!Delivered(item)) continue;  // an error of check's
    std::vector<Entry> now;
    std::string problem;
    if (!update_files::ItemFiles(item.local, now, problem, hashing.Callback())) {
      errors.push_back(problem);
      continue;
    }
    // Compare gives, for this item's files, each one missing from, added to or changed against
    // update.sig.
    for (const Difference& d : update_manifest::Compare(r.manifest, item.local, now)) {
      errors.push_back(d.path + DifferenceText(d.kind));
      report.differences.push_back(SignatureReport::Difference{d.path, DifferenceKind(d.kind)});
    }
  }
  // Problems with differences give, for example, "2 differences from the update it signed".
  // Problems without any difference are files that could not be read, which still leave the update
  // unvouched for.
  const std::size_t problems = errors.size() - before;
  if (problems != 0) {
    // A file that cannot be read is no difference, but nothing vouches for it.
    const std::size_t n = report.differences.size();
    report.status = "invalid";
    report.summary = n != 0 ? std::to_string(n) + (n == 1 ? " difference" : " differences") +
                                  " from the update it signed"
                            : "the update cannot be read whole";
  } else if (key != nullptr) {
    report.status = "valid";
    report.summary = (report.certified ? "signed by a key that " + key->typed + " certified"
                                       : "signed by " + key->typed) +
                     "; the update is the one it signed";
  } else {
    report.status = "unchecked";
    report.summary = "the update is the one it lists; its signature is checked only with --key PUBLIC";
  }
}

}  // namespace paktool
