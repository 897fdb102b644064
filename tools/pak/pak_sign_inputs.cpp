// pak_sign_inputs.cpp: the key files, passphrases, signatures and
// certificates of pak_sign_inputs.h, each read whole or refused with a
// message that names the file as typed and what was wrong with it.
#include "tools/pak/pak_sign_inputs.h"

#include <cerrno>
#include <cstdio>

#include "sign/key_files.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_key_file.h"

namespace paktool {

namespace {

// At most limit + 1 bytes of stream (one more tells that there were more).
bool ReadUpTo(std::FILE* stream, std::size_t limit, std::string& bytes) {
  // Makes room for one byte past limit and shrinks to what fread delivered, so a result longer
  // than limit tells the caller that the stream held more. With limit 1024, a 5000-byte file gives
  // 1025 bytes. A short read at the end of the stream is no failure; only the stream's error flag
  // makes this return false.
  bytes.assign(limit + 1, '\0');
  bytes.resize(std::fread(&bytes[0], 1, bytes.size(), stream));
  return !std::ferror(stream);
}

// The passphrase in the first line of typed ("-": standard input), without
// its line end.
std::string ReadPassphraseFile(const std::string& typed) {
  StdioFile owned;
  // For "-" the stream stays stdin and owned stays empty; only a named file is opened here.
  std::FILE* stream = stdin;
  if (typed != "-") {
    owned.Reset(std::fopen(typed.c_str(), "rb"));
    if (!owned) throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
    stream = owned.Get();
  }
  // Only as much as the longest passphrase and its line end: a long file is
  // refused without being read to its end.
  std::string bytes;
  kvcrypto::WipedOnExit<std::string> wipeBytes(bytes);
  // The two bytes past kMaxPassphraseBytes leave room for "\r\n" after a passphrase of the full
  // length, and ReadUpTo reads one byte more than that.
  if (!ReadUpTo(stream, key_files::kMaxPassphraseBytes + 2, bytes)) {
    throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
  }
  // A file or standard input with no bytes at all is refused here, before the search for a line
  // end.
  if (bytes.empty()) throw ToolError(typed + " is empty: it holds no passphrase");
  // The passphrase ends at the first LF, or at the end of what was read when there is none; later
  // lines are ignored. A CR just before that end is dropped, so "secret\r\n" gives "secret".
  std::size_t end = bytes.find('\n');
  if (end == std::string::npos) end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\r') --end;
  // When no LF comes within the bytes read, end is their count; a longer line then exceeds
  // kMaxPassphraseBytes and is refused here.
  if (end > key_files::kMaxPassphraseBytes) {
    throw ToolError("the passphrase in " + typed + " is longer than " +
                    std::to_string(key_files::kMaxPassphraseBytes) + " bytes");
  }
  return bytes.substr(0, end);
}

// "cannot use KEY as a private key: ..." for a reading that found no key.
[[noreturn]] void RefuseKey(const std::string& typed, const char* what, const key_files::KeyReading& r) {
  // Three statuses get pak's own wording; any other status passes the reading's detail through as
  // it is. Always throws.
  std::string why;
  switch (r.status) {
    case key_files::KeyStatus::kNotP256:
      why = "it holds " + r.detail + "; pak signs with ECDSA P-256 (prime256v1) keys only";
      break;
    case key_files::KeyStatus::kUnsupportedEncryption:
      why = "it is encrypted with " + r.detail +
            "; pak reads keys encrypted with PBES2, PBKDF2 (HMAC-SHA1, -SHA256, -SHA384 or -SHA512) and AES-CBC "
            "(128, 192 or 256 bits), as openssl genpkey -aes-256-cbc writes them";
      break;
    case key_files::KeyStatus::kWrongPassphrase:
      why = "the passphrase is wrong (or the key is damaged)";
      break;
    default:
      why = r.detail;
      break;
  }
  throw ToolError("cannot use " + typed + " as " + what + ": " + why);
}

}  // namespace

void NeedCryptography() {
  if (!kvcrypto::Available()) throw ToolError("the system's cryptography (SHA-256, ECDSA P-256) is not available");
}

std::string ReadKeyFile(const std::string& typed) {
  StdioFile f(std::fopen(typed.c_str(), "rb"));
  if (!f) throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
  std::string bytes;
  if (!ReadUpTo(f.Get(), key_files::kMaxKeyFileBytes, bytes)) {
    throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
  }
  // Exactly kMaxKeyFileBytes is accepted; one byte more reaches this test only because ReadUpTo
  // read one past the limit.
  if (bytes.size() > key_files::kMaxKeyFileBytes) throw ToolError(typed + " is too large for a key file");
  return bytes;
}

kvcrypto::PublicKey ReadPublicKeyOf(const std::string& typed) {
  kvcrypto::PublicKey key;
  // Any status but kOk is refused through RefuseKey, which names what the file held instead.
  const key_files::KeyReading r = key_files::ReadPublicKeyFile(ReadKeyFile(typed), key);
  if (r.status != key_files::KeyStatus::kOk) RefuseKey(typed, "a public key", r);
  return key;
}

kvcrypto::PrivateKey ReadPrivateKeyOf(const std::string& typed, const std::string* passphraseFile) {
  std::string bytes = ReadKeyFile(typed);
  kvcrypto::WipedOnExit<std::string> wipeBytes(bytes);
  kvcrypto::PrivateKey key;
  // The first reading is made without a passphrase; only kNeedsPassphrase leads to asking for one,
  // and every other failure goes straight to RefuseKey below.
  key_files::KeyReading r = key_files::ReadPrivateKeyFile(bytes, nullptr, key);
  if (r.status == key_files::KeyStatus::kNeedsPassphrase) {
    std::string passphrase;
    kvcrypto::WipedOnExit<std::string> wipePassphrase(passphrase);
    // A given passphrase file is used and the terminal is never asked; when asking fails, the
    // reason AskPassphrase gives goes into the message.
    if (passphraseFile != nullptr) {
      passphrase = ReadPassphraseFile(*passphraseFile);
    } else {
      std::string why;
      if (!AskPassphrase("passphrase for " + typed + ": ", passphrase, why)) {
        throw ToolError(typed + " is encrypted and needs its passphrase, but " + why +
                        "; give it in a file with --passphrase-file FILE");
      }
    }
    // The second reading replaces r, so a wrong passphrase is reported through RefuseKey's
    // kWrongPassphrase case.
    r = key_files::ReadPrivateKeyFile(bytes, &passphrase, key);
  }
  if (r.status != key_files::KeyStatus::kOk) {
    // The private value is zeroed before refusing, whatever the failed reading left in it.
    kvcrypto::Wipe(key.d.data(), key.d.size());
    RefuseKey(typed, "a private key", r);
  }
  return key;
}

std::vector<kvcrypto::RawSignature> ReadDetachedSignature(const std::string& typed) {
  StdioFile f(std::fopen(typed.c_str(), "rb"));
  if (!f) throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
  std::string bytes;
  if (!ReadUpTo(f.Get(), kMaxSignatureFileBytes, bytes)) {
    throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
  }
  std::vector<kvcrypto::RawSignature> ways;
  kvcrypto::RawSignature raw{};
  // Both readings are tried: the DER form first, then the bytes as r and s when their count is
  // exactly raw's size. A file that passes both yields two candidates, and the caller keeps
  // whichever one verifies.
  if (key_files::ParseSignatureDer(std::vector<uint8_t>(bytes.begin(), bytes.end()), raw)) ways.push_back(raw);
  if (bytes.size() == raw.size()) {
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    ways.push_back(raw);
  }
  if (ways.empty()) {
    throw ToolError(typed + " is no ECDSA P-256 signature: neither DER (a SEQUENCE of r and s, as openssl dgst "
                    "-sha256 -sign writes it) nor r and s of 32 bytes each");
  }
  return ways;
}

CertificateFile ReadCertificateOf(const std::string& typed) {
  StdioFile f(std::fopen(typed.c_str(), "rb"));
  if (!f) throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
  CertificateFile file;
  // There is no size test here: the bytes, at most one past update_cert::kMaxFileBytes, go to
  // update_cert::Parse as they were read.
  if (!ReadUpTo(f.Get(), update_cert::kMaxFileBytes, file.bytes)) {
    throw ToolError("cannot read " + typed + ": " + ErrnoText(errno));
  }
  file.reading = update_cert::Parse(file.bytes);
  if (!file.reading.ok) {
    throw ToolError(typed + " is no certificate as pak certify writes it: " + file.reading.reason);
  }
  return file;
}

}  // namespace paktool
