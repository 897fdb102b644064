// key_files.h: the publisher's keys and signatures in the usual encodings,
// as openssl writes and reads them: the public key as SubjectPublicKeyInfo,
// the private key as PKCS#8 (each in PEM or DER), and an ECDSA signature as
// the DER SEQUENCE { INTEGER r, INTEGER s }. Only P-256 is taken. A private
// key is also read as publishers keep it: passphrase-protected PKCS#8, or
// SEC1 (openssl ecparam -genkey); any other key is named, not taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace key_files {

// The PEM labels.
constexpr const char kPublicLabel[] = "PUBLIC KEY";
constexpr const char kPrivateLabel[] = "PRIVATE KEY";
constexpr const char kEncryptedPrivateLabel[] = "ENCRYPTED PRIVATE KEY";
constexpr const char kEcPrivateLabel[] = "EC PRIVATE KEY";
// A key file larger than this is no key of ours.
constexpr std::size_t kMaxKeyFileBytes = 16 * 1024;
// The PBKDF2 rounds an encrypted key may ask for (openssl makes 2,048; ten
// million take some seconds), and the longest passphrase taken.
constexpr uint32_t kMaxPbkdf2Iterations = 10000000;
constexpr std::size_t kMaxPassphraseBytes = 1024;
// DER of an ECDSA P-256 signature: at most 2 + 2 * (2 + 33) bytes.
constexpr std::size_t kMaxSignatureDerBytes = 72;

std::string Base64(const std::vector<uint8_t>& bytes);
// Strict: the standard alphabet, padding only at the end, no other bytes.
bool FromBase64(const std::string& text, std::vector<uint8_t>& bytes);

std::string Pem(const char* label, const std::vector<uint8_t>& der);

// One "-----BEGIN label-----" ... "-----END label-----" block of a text
// (CR LF or LF lines): its header lines ("Proc-Type: 4,ENCRYPTED") and the
// DER of its body; broken when the end is missing or the body is no Base64.
struct PemBlock {
  std::string label;
  std::vector<std::string> headers;
  std::vector<uint8_t> der;
  bool broken = false;
};
// Every block of text, in order; text around them is passed over.
std::vector<PemBlock> PemBlocks(const std::string& text);

std::vector<uint8_t> PublicDer(const kvcrypto::PublicKey& key);
std::vector<uint8_t> PrivateDer(const kvcrypto::PrivateKey& key);
// The key's fingerprint: the SHA-256 of its SubjectPublicKeyInfo DER (the
// only DER of a P-256 point that ReadPublicKeyFile takes, so the same bytes
// as a DER key file's), in lowercase hex; openssl pkey -pubin -in KEY
// -outform DER | sha256sum gives the same.
std::string Fingerprint(const kvcrypto::PublicKey& key);

// What reading a key file found.
enum class KeyStatus {
  kOk,
  kNeedsPassphrase,        // an encrypted key, and no passphrase was given
  kWrongPassphrase,        // with the passphrase given it decrypts to no key
  kNotP256,                // another kind of key: detail names it ("an RSA key")
  kUnsupportedEncryption,  // encrypted in a way not read here: detail names it
  kMalformed,              // no key of these forms, or a broken one: detail says what was found
};
struct KeyReading {
  KeyStatus status = KeyStatus::kMalformed;
  std::string detail;
};

// A private key file's bytes, PEM or DER, in any of three forms:
//   PKCS#8 PrivateKeyInfo ("PRIVATE KEY": pak keygen, openssl genpkey);
//   PKCS#8 EncryptedPrivateKeyInfo ("ENCRYPTED PRIVATE KEY") by PBES2 with
//     PBKDF2 (HMAC-SHA1, -SHA256, -SHA384 or -SHA512) and AES-128, -192 or
//     -256 in CBC mode, which openssl genpkey -aes-256-cbc writes;
//   SEC1 ECPrivateKey ("EC PRIVATE KEY": openssl ecparam -genkey), the
//     "EC PARAMETERS" block that may come before it passed over.
// Each must hold the public point, uncompressed. With passphrase null an
// encrypted key is kNeedsPassphrase, once every check that needs no
// passphrase has passed.
KeyReading ReadPrivateKeyFile(const std::string& fileBytes, const std::string* passphrase,
                              kvcrypto::PrivateKey& key);
// A public key file's bytes: SubjectPublicKeyInfo of a P-256 point, PEM or
// DER.
KeyReading ReadPublicKeyFile(const std::string& fileBytes, kvcrypto::PublicKey& key);

// The same, when only a P-256 key will do and no passphrase is at hand.
bool ReadPublicKey(const std::string& fileBytes, kvcrypto::PublicKey& key);
bool ReadPrivateKey(const std::string& fileBytes, kvcrypto::PrivateKey& key);

std::vector<uint8_t> SignatureDer(const kvcrypto::RawSignature& raw);
// Strict DER (minimal lengths and integers, positive, at most 32 bytes each).
bool ParseSignatureDer(const std::vector<uint8_t>& der, kvcrypto::RawSignature& raw);

std::string Hex(const uint8_t* bytes, std::size_t size);
// Lowercase hex only, an even count.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes);

}  // namespace key_files
