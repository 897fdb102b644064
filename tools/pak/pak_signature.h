// pak_signature.h: the publisher's signature over an update: pak keygen
// makes the key pair, pak sign writes update.sig (sign/update_manifest.h
// holds its format), and pak check verifies it by CheckSignature.
#pragma once

#include <string>
#include <vector>

#include "platform/crypto.h"
#include "tools/pak/pak_check.h"
#include "tools/pak/pak_cli.h"

namespace paktool {

// pak keygen PRIVATE PUBLIC: a new ECDSA P-256 key pair, the private key as
// PKCS#8 PEM (mode 0600 on Linux), the public one as SubjectPublicKeyInfo
// PEM; never over a file that exists.
int Keygen(const Invocation& inv);
extern const CommandSpec kKeygenCommand;

// pak sign --key PRIVATE [DIR]: reads the update in DIR as pak check does and
// writes DIR's update.sig; refuses an update check finds errors in.
int Sign(const Invocation& inv);
extern const CommandSpec kSignCommand;

// The public key the user named for pak check --key, read before check
// enters the update folder (the path is relative to where pak started).
struct CheckKey {
  std::string typed;
  kvcrypto::PublicKey key;
};
CheckKey ReadCheckKey(const std::string& typed);

// update.sig of the current folder, read through the archive layer as the
// updater reads it, against view: each difference, a broken file, and with
// key a missing file or a signature not by that key go to errors; summary
// gets one line on what was found (empty when there is no update.sig and no
// key).
void CheckSignature(const UpdateView& view, const CheckKey* key, std::vector<std::string>& errors,
                    std::string& summary);

}  // namespace paktool
