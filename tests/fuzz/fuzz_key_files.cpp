// fuzz_key_files.cpp: the key file readers over any bytes, private and
// public, without a passphrase (an encrypted key stops at kNeedsPassphrase,
// after every check of its encryption's parameters). What they take must be
// a key that reads back the same from the form pak keygen writes, and what
// they refuse must say why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sign/key_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  kvcrypto::PrivateKey key;
  const key_files::KeyReading r = key_files::ReadPrivateKeyFile(bytes, nullptr, key);
  if (r.status == key_files::KeyStatus::kOk) {
    kvcrypto::PrivateKey back;
    const std::vector<uint8_t> der = key_files::PrivateDer(key);
    if (key_files::ReadPrivateKeyFile(std::string(der.begin(), der.end()), nullptr, back).status !=
            key_files::KeyStatus::kOk ||
        back.d != key.d || back.pub.x != key.pub.x || back.pub.y != key.pub.y) {
      std::abort();
    }
  } else if (r.status != key_files::KeyStatus::kNeedsPassphrase && r.detail.empty()) {
    std::abort();
  }
  kvcrypto::PublicKey pub;
  const key_files::KeyReading p = key_files::ReadPublicKeyFile(bytes, pub);
  if (p.status == key_files::KeyStatus::kOk) {
    kvcrypto::PublicKey back;
    const std::vector<uint8_t> der = key_files::PublicDer(pub);
    if (!key_files::ReadPublicKey(std::string(der.begin(), der.end()), back) || back.x != pub.x || back.y != pub.y) {
      std::abort();
    }
  } else if (p.detail.empty()) {
    std::abort();
  }
  return 0;
}
