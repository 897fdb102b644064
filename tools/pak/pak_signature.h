// pak_signature.h: the publisher's signature over an update: pak keygen
// makes the key pairs, pak certify the root's certificate for a signing key
// (pak_certify.cpp), pak sign writes update.sig (sign/update_manifest.h
// holds its format), and pak check verifies it by CheckSignature.
#pragma once

#include <string>
#include <vector>

#include "platform/crypto.h"
#include "sign/update_cert.h"
#include "tools/pak/pak_check.h"
#include "tools/pak/pak_cli.h"

namespace paktool {

// pak keygen PRIVATE PUBLIC: a new ECDSA P-256 key pair, the private key as
// PKCS#8 PEM (mode 0600 on Linux), the public one as SubjectPublicKeyInfo
// PEM; never over a file that exists. --root only names the pair for what
// it is for.
int Keygen(const Invocation& inv);
extern const CommandSpec kKeygenCommand;

// pak certify --root KEY --expires DATE SIGNING CERT: the root's certificate
// for the public key SIGNING (update_cert.h), written whole or not at all.
int Certify(const Invocation& inv);
extern const CommandSpec kCertifyCommand;

// pak sign --key PRIVATE [--cert CERT] [--sequence N] [DIR]: reads the update
// in DIR as pak check does and writes DIR's update.sig; refuses an update
// check finds errors in, and a certificate that is not the key's or has
// expired.
int Sign(const Invocation& inv);
extern const CommandSpec kSignCommand;

// The public key the user named for pak check --key, read before check
// enters the update folder (the path is relative to where pak started).
struct CheckKey {
  std::string typed;
  kvcrypto::PublicKey key;
};
CheckKey ReadCheckKey(const std::string& typed);

// What pak check found of update.sig, for its text and JSON reports.
struct SignatureReport {
  // "valid" (signed by the key given, and the update is the one it signed),
  // "unchecked" (no key given; the update is the one it lists), "missing",
  // "invalid" (broken, unreadable, or the update differs from it),
  // "foreign-key" (well formed, but not signed by the key given, nor by a
  // key it certified), "expired" or "not-yet-valid" (its certificate is the
  // key's, but does not hold today).
  const char* status = "missing";
  std::string summary;      // a few words after the status in the text report
  std::string fingerprint;  // of the key given (key_files::Fingerprint); empty without one
  // What update.sig says of itself once it parses: its sequence number,
  // and the certificate it carries (certified), else the key signed directly.
  bool parsed = false;
  uint64_t sequence = 0;
  bool certified = false;
  update_cert::Certificate certificate;
  // Each way the update differs from what update.sig signed: its path
  // below the update folder ("update.ini" for update.ini, whatever holds
  // it) and "changed", "missing" or "not-signed".
  struct Difference {
    std::string path;
    const char* kind;
  };
  std::vector<Difference> differences;
  // Where update.sig was read: found, and when inArchive the archive's full
  // path and the entry (as the archive layer's lookup found them).
  bool found = false;
  bool inArchive = false;
  std::string archivePath, entry;
  std::string bytes;  // update.sig's bytes as read
};

// update.sig of the current folder, read through the archive layer as the
// updater reads it, against view: each difference, a broken file, and with
// key a missing file or a signature not by that key go to errors; report
// gets what was found. Hashing the update's files shows a progress line on
// a terminal unless quiet.
void CheckSignature(const UpdateView& view, const CheckKey* key, bool quiet, std::vector<std::string>& errors,
                    SignatureReport& report);

}  // namespace paktool
