// pak_sign_inputs.h: what pak sign, pak certify and pak check read from the
// files the user names: the key files (every form key_files.h reads, with a message
// that names what was found when it is not a P-256 key), an encrypted key's
// passphrase, a signature made on another machine, and a signing key's
// certificate. Each is read before
// the command enters the update's folder, so paths are taken as typed,
// from where pak started.
#pragma once

#include <string>
#include <vector>

#include "platform/crypto.h"
#include "sign/update_cert.h"

namespace paktool {

// Throws ToolError when the system's cryptography cannot be used.
void NeedCryptography();

// A key file's bytes, at most key_files::kMaxKeyFileBytes.
std::string ReadKeyFile(const std::string& typed);

// The P-256 public key in typed (SubjectPublicKeyInfo, PEM or DER).
kvcrypto::PublicKey ReadPublicKeyOf(const std::string& typed);

// The P-256 private key in typed. An encrypted one is opened with the
// first line of passphraseFile when it is given ("-": standard input),
// else with a passphrase asked for on the terminal. The passphrase is never
// printed and is wiped once used.
kvcrypto::PrivateKey ReadPrivateKeyOf(const std::string& typed, const std::string* passphraseFile);

// A signature made elsewhere, in a file of at most kMaxSignatureFileBytes:
// DER (SEQUENCE of r and s, as openssl dgst -sha256 -sign writes it), or r
// and s of 32 bytes each. Every way the bytes read as a signature (64 bytes
// may be both), for the caller to verify; a file that reads as neither is
// refused.
constexpr std::size_t kMaxSignatureFileBytes = 1024;
std::vector<kvcrypto::RawSignature> ReadDetachedSignature(const std::string& typed);

// A signing key's certificate as pak certify writes it (update_cert.h):
// its bytes and what they say. A file that is none is refused with the
// line that is wrong.
struct CertificateFile {
  std::string bytes;
  update_cert::Reading reading;
};
CertificateFile ReadCertificateOf(const std::string& typed);

}  // namespace paktool
