// key_files_test.cpp: the key files pak reads, built here element by
// element from keys the system's cryptography makes (OpenSSL here, CNG under
// Wine): PKCS#8, SEC1 and encrypted PKCS#8 taken; other keys, other curves
// and other encryptions named; broken files refused; the DER reader's
// limits. Keys that openssl itself writes are read in tests/cli/pak_sign_test.sh.
#include "sign/key_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sign/der.h"

namespace {

using key_files::KeyReading;
using key_files::KeyStatus;
using Bytes = std::vector<uint8_t>;

// --- DER made by hand

Bytes Tlv(uint8_t tag, const Bytes& body) {
  Bytes out{tag};
  if (body.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(body.size()));
  } else if (body.size() < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(body.size())});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())});
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(der::kSequence, Cat(parts)); }
Bytes Int(uint32_t v) {
  Bytes b;
  do {
    b.insert(b.begin(), static_cast<uint8_t>(v));
    v >>= 8;
  } while (v != 0);
  if (b[0] & 0x80) b.insert(b.begin(), 0);
  return Tlv(der::kInteger, b);
}
Bytes Octets(const Bytes& b) { return Tlv(der::kOctetString, b); }
Bytes Null() { return Tlv(der::kNull, {}); }

Bytes Oid(const std::string& dotted) {
  std::vector<uint64_t> arcs;
  std::size_t at = 0;
  while (at <= dotted.size()) {
    std::size_t dot = dotted.find('.', at);
    if (dot == std::string::npos) dot = dotted.size();
    arcs.push_back(std::stoull(dotted.substr(at, dot - at)));
    at = dot + 1;
  }
  Bytes body;
  for (std::size_t i = 1; i < arcs.size(); ++i) {
    uint64_t v = i == 1 ? arcs[0] * 40 + arcs[1] : arcs[i];
    Bytes part{static_cast<uint8_t>(v & 0x7f)};
    while ((v >>= 7) != 0) part.insert(part.begin(), static_cast<uint8_t>(0x80 | (v & 0x7f)));
    body.insert(body.end(), part.begin(), part.end());
  }
  return Tlv(der::kOid, body);
}

const char kEc[] = "1.2.840.10045.2.1";
const char kP256[] = "1.2.840.10045.3.1.7";
const char kPbes2[] = "1.2.840.113549.1.5.13";
const char kPbkdf2[] = "1.2.840.113549.1.5.12";
const char kSha256Hmac[] = "1.2.840.113549.2.9";
const char kAes256Cbc[] = "2.16.840.1.101.3.4.1.42";

Bytes Point(const kvcrypto::PublicKey& pub) {
  Bytes b{0x00, 0x04};
  b.insert(b.end(), pub.x.begin(), pub.x.end());
  b.insert(b.end(), pub.y.begin(), pub.y.end());
  return Tlv(der::kBitString, b);
}
Bytes D(const kvcrypto::PrivateKey& key) { return Octets(Bytes(key.d.begin(), key.d.end())); }

// SEC1 ECPrivateKey, with the curve and the point when asked.
Bytes Sec1(const kvcrypto::PrivateKey& key, bool curve, bool point) {
  Bytes body = Cat({Int(1), D(key)});
  if (curve) body = Cat({body, Tlv(der::Context(0), Oid(kP256))});
  if (point) body = Cat({body, Tlv(der::Context(1), Point(key.pub))});
  return Tlv(der::kSequence, body);
}

Bytes Pkcs8(const Bytes& algorithm, const Bytes& inner) { return Seq({Int(0), algorithm, Octets(inner)}); }
Bytes EcAlgorithm(const char* curve) { return Seq({Oid(kEc), Oid(curve)}); }

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string Pem(const char* label, const Bytes& der) { return key_files::Pem(label, der); }

// AES-CBC encryption made of the decryption alone, for keys encrypted here:
// block i of the plain text is D(C_i) xor C_(i-1), so the cipher text is
// built from the last block back, and the IV comes out last.
Bytes Encrypt(const Bytes& key, const Bytes& plain, uint8_t (&iv)[kvcrypto::kAesBlockBytes]) {
  const std::size_t n = kvcrypto::kAesBlockBytes;
  Bytes cipher(plain.size());
  uint8_t zero[kvcrypto::kAesBlockBytes] = {};
  uint8_t next[kvcrypto::kAesBlockBytes];
  for (std::size_t i = 0; i < n; ++i) next[i] = static_cast<uint8_t>(0xa5 ^ i);  // the last block: any
  for (std::size_t block = plain.size() / n; block-- > 0;) {
    std::memcpy(&cipher[block * n], next, n);
    uint8_t decrypted[kvcrypto::kAesBlockBytes];
    EXPECT_TRUE(kvcrypto::AesCbcDecrypt(key.data(), key.size(), zero, next, n, decrypted));
    for (std::size_t i = 0; i < n; ++i) next[i] = decrypted[i] ^ plain[block * n + i];
  }
  std::memcpy(iv, next, n);
  return cipher;
}

struct Encryption {
  const char* prf = kSha256Hmac;  // null: none named (HMAC-SHA1)
  kvcrypto::Hmac hmac = kvcrypto::Hmac::kSha256;
  const char* cipher = kAes256Cbc;
  std::size_t keyBytes = 32;
  uint32_t iterations = 2048;
};

// EncryptedPrivateKeyInfo of inner under passphrase, by PBES2.
Bytes Encrypted(const Bytes& inner, const std::string& passphrase, const Encryption& e) {
  const Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes key(e.keyBytes);
  EXPECT_TRUE(kvcrypto::Pbkdf2(e.hmac, reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size(),
                               salt.data(), salt.size(), e.iterations, key.data(), key.size()));
  Bytes plain = inner;
  const std::size_t pad = kvcrypto::kAesBlockBytes - plain.size() % kvcrypto::kAesBlockBytes;
  plain.insert(plain.end(), pad, static_cast<uint8_t>(pad));
  uint8_t iv[kvcrypto::kAesBlockBytes];
  const Bytes cipher = Encrypt(key, plain, iv);
  Bytes kdfParams = Cat({Octets(salt), Int(e.iterations)});
  if (e.prf != nullptr) kdfParams = Cat({kdfParams, Seq({Oid(e.prf), Null()})});
  const Bytes scheme = Seq({Oid(kPbes2), Seq({Seq({Oid(kPbkdf2), Tlv(der::kSequence, kdfParams)}),
                                               Seq({Oid(e.cipher), Octets(Bytes(iv, iv + sizeof iv))})})});
  return Seq({scheme, Octets(cipher)});
}

class KeyFileForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kvcrypto::Available());
    ASSERT_TRUE(kvcrypto::Generate(key_));
  }
  static kvcrypto::PrivateKey key_;
};
kvcrypto::PrivateKey KeyFileForms::key_;

TEST_F(KeyFileForms, EveryFormOfTheSameKeyIsRead) {
  const Bytes pkcs8 = key_files::PrivateDer(key_);
  const Bytes point = Point(key_.pub);  // 03 42, then the BIT STRING's contents
  const Bytes pkcs8v2 = Seq({Int(1), EcAlgorithm(kP256), Octets(Sec1(key_, false, false)),
                             Tlv(der::ContextPrimitive(1), Bytes(point.begin() + 2, point.end()))});
  Encryption sha1;
  sha1.prf = nullptr;
  sha1.hmac = kvcrypto::Hmac::kSha1;
  sha1.cipher = "2.16.840.1.101.3.4.1.2";
  sha1.keyBytes = 16;
  Encryption sha512;
  sha512.prf = "1.2.840.113549.2.11";
  sha512.hmac = kvcrypto::Hmac::kSha512;
  sha512.cipher = "2.16.840.1.101.3.4.1.22";
  sha512.keyBytes = 24;
  struct Row {
    std::string file;
    const char* why;
  } rows[] = {
      {Pem(key_files::kPrivateLabel, pkcs8), "PKCS#8 PEM, as pak keygen writes it"},
      {Text(pkcs8), "PKCS#8 DER"},
      {"Bag Attributes\n" + Pem(key_files::kPrivateLabel, pkcs8) + "trailing words\n", "text around the block"},
      {Pem(key_files::kPrivateLabel, Pkcs8(EcAlgorithm(kP256), Sec1(key_, true, true))),
       "PKCS#8 whose inner key names its curve again"},
      {Pem(key_files::kPrivateLabel, pkcs8v2), "PKCS#8 version 1 with the public key outside the inner key"},
      {Pem(key_files::kEcPrivateLabel, Sec1(key_, true, true)), "SEC1, as openssl ecparam -genkey -noout writes it"},
      {Pem("EC PARAMETERS", Oid(kP256)) + Pem(key_files::kEcPrivateLabel, Sec1(key_, true, true)),
       "SEC1 after its parameters, as openssl ecparam -genkey writes it"},
      {Text(Sec1(key_, true, true)), "SEC1 DER"},
      {Pem(key_files::kEncryptedPrivateLabel, Encrypted(pkcs8, "xyz", Encryption())),
       "encrypted: PBKDF2 with HMAC-SHA256, AES-256-CBC (openssl's default)"},
      {Pem(key_files::kEncryptedPrivateLabel, Encrypted(pkcs8, "xyz", sha1)),
       "encrypted: PBKDF2 with HMAC-SHA1 by default, AES-128-CBC"},
      {Pem(key_files::kEncryptedPrivateLabel, Encrypted(pkcs8, "xyz", sha512)),
       "encrypted: PBKDF2 with HMAC-SHA512, AES-192-CBC"},
      {Pem(key_files::kEncryptedPrivateLabel, Encrypted(pkcs8v2, "xyz", Encryption())), "encrypted PKCS#8 version 1"},
  };
  const std::string passphrase = "xyz";
  for (const Row& row : rows) {
    kvcrypto::PrivateKey back;
    KeyReading r = key_files::ReadPrivateKeyFile(row.file, nullptr, back);
    if (r.status == KeyStatus::kNeedsPassphrase) r = key_files::ReadPrivateKeyFile(row.file, &passphrase, back);
    ASSERT_EQ(r.status, KeyStatus::kOk) << row.why << ": " << r.detail;
    EXPECT_EQ(back.d, key_.d) << row.why;
    EXPECT_EQ(back.pub.x, key_.pub.x) << row.why;
    EXPECT_EQ(back.pub.y, key_.pub.y) << row.why;
  }
}

TEST_F(KeyFileForms, AnEncryptedKeyNeedsItsPassphrase) {
  const std::string file = Pem(key_files::kEncryptedPrivateLabel,
                               Encrypted(key_files::PrivateDer(key_), "right", Encryption()));
  kvcrypto::PrivateKey back;
  EXPECT_EQ(key_files::ReadPrivateKeyFile(file, nullptr, back).status, KeyStatus::kNeedsPassphrase);
  for (const std::string wrong : {"wrong", "", "righ", "right "}) {
    EXPECT_EQ(key_files::ReadPrivateKeyFile(file, &wrong, back).status, KeyStatus::kWrongPassphrase) << wrong;
  }
  const std::string tooLong(key_files::kMaxPassphraseBytes + 1, 'x');
  EXPECT_EQ(key_files::ReadPrivateKeyFile(file, &tooLong, back).status, KeyStatus::kMalformed);
  // Inside, another kind of key is named as it would be unencrypted.
  const Bytes rsa = Seq({Int(0), Seq({Oid("1.2.840.113549.1.1.1"), Null()}), Octets(Seq({Int(0)}))});
  const std::string rsaFile = Pem(key_files::kEncryptedPrivateLabel, Encrypted(rsa, "right", Encryption()));
  const std::string right = "right";
  const KeyReading r = key_files::ReadPrivateKeyFile(rsaFile, &right, back);
  EXPECT_EQ(r.status, KeyStatus::kNotP256);
  EXPECT_EQ(r.detail, "an RSA key");
}

TEST_F(KeyFileForms, WhatIsNotTakenIsNamed) {
  const Bytes sec1 = Sec1(key_, false, true);
  auto scheme = [](const Bytes& kdf, const Bytes& cipher) {
    return Seq({Seq({Oid(kPbes2), Seq({kdf, cipher})}), Octets(Bytes(32, 0))});
  };
  const Bytes iv = Octets(Bytes(16, 0));
  const Bytes pbkdf2 = Seq({Oid(kPbkdf2), Seq({Octets({1, 2}), Int(2048), Seq({Oid(kSha256Hmac), Null()})})});
  Bytes compressed(2 + key_.pub.x.size());  // no unused bits, 02, X
  compressed[1] = 0x02;
  std::copy(key_.pub.x.begin(), key_.pub.x.end(), compressed.begin() + 2);
  struct Row {
    std::string file;
    KeyStatus status;
    const char* detail;  // a part of what is said
    const char* why;
  } rows[] = {
      {Pem(key_files::kPrivateLabel, Pkcs8(Seq({Oid("1.2.840.113549.1.1.1"), Null()}), Seq({Int(0)}))),
       KeyStatus::kNotP256, "an RSA key", "RSA in PKCS#8"},
      {Pem(key_files::kPrivateLabel, Pkcs8(Seq({Oid("1.3.101.112")}), Octets(Bytes(32, 7)))), KeyStatus::kNotP256,
       "an Ed25519 key", "Ed25519"},
      {Pem(key_files::kPrivateLabel, Pkcs8(Seq({Oid("1.2.3.4")}), Octets({1}))), KeyStatus::kNotP256,
       "a key of algorithm 1.2.3.4", "an algorithm nobody here knows"},
      {Pem(key_files::kPrivateLabel, Pkcs8(EcAlgorithm("1.3.132.0.34"), sec1)), KeyStatus::kNotP256,
       "an EC key on secp384r1 (P-384)", "another curve"},
      {Pem(key_files::kPrivateLabel, Pkcs8(EcAlgorithm("1.3.132.0.10"), sec1)), KeyStatus::kNotP256, "secp256k1",
       "the curve of another world"},
      {Pem(key_files::kPrivateLabel, Pkcs8(Seq({Oid(kEc), Seq({Int(1)})}), sec1)), KeyStatus::kNotP256,
       "explicit curve parameters", "a curve given by its parameters"},
      {Pem(key_files::kEcPrivateLabel, Seq({Int(1), D(key_), Tlv(der::Context(0), Oid("1.3.132.0.35"))})),
       KeyStatus::kNotP256, "secp521r1", "SEC1 on another curve"},
      {Pem("RSA PRIVATE KEY", Seq({Int(0)})), KeyStatus::kNotP256, "an RSA key", "PKCS#1"},
      {Pem(key_files::kPrivateLabel, Pkcs8(EcAlgorithm(kP256), Sec1(key_, false, false))), KeyStatus::kMalformed,
       "no public key", "no point anywhere"},
      {Pem(key_files::kPrivateLabel,
           Pkcs8(EcAlgorithm(kP256), Seq({Int(1), D(key_), Tlv(der::Context(1), Tlv(der::kBitString, compressed))}))),
       KeyStatus::kMalformed, "compressed", "a compressed point"},
      {Pem(key_files::kPrivateLabel, Pkcs8(EcAlgorithm(kP256), Seq({Int(1), Octets(Bytes(33, 1))}))),
       KeyStatus::kMalformed, "scalar", "a private value of 33 bytes"},
      {Pem(key_files::kEcPrivateLabel, Sec1(key_, false, true)), KeyStatus::kMalformed, "names no curve",
       "SEC1 alone without its curve"},
      {Pem(key_files::kEncryptedPrivateLabel, Seq({Seq({Oid("1.2.840.113549.1.5.3"), Seq({Octets({1}), Int(1)})}),
                                                   Octets(Bytes(16, 0))})),
       KeyStatus::kUnsupportedEncryption, "PBES1 pbeWithMD5AndDES-CBC", "PBES1"},
      {Pem(key_files::kEncryptedPrivateLabel, Seq({Seq({Oid("1.2.840.113549.1.12.1.3"), Seq({Octets({1}), Int(1)})}),
                                                   Octets(Bytes(16, 0))})),
       KeyStatus::kUnsupportedEncryption, "pbeWithSHAAnd3-KeyTripleDES-CBC", "PKCS#12's encryption"},
      {Pem(key_files::kEncryptedPrivateLabel,
           scheme(Seq({Oid("1.3.6.1.4.1.11591.4.11"), Seq({Octets({1}), Int(16384), Int(8), Int(1)})}),
                  Seq({Oid(kAes256Cbc), iv}))),
       KeyStatus::kUnsupportedEncryption, "PBES2 with scrypt", "scrypt"},
      {Pem(key_files::kEncryptedPrivateLabel,
           scheme(Seq({Oid(kPbkdf2), Seq({Octets({1}), Int(2048), Seq({Oid("1.2.840.113549.2.8"), Null()})})}),
                  Seq({Oid(kAes256Cbc), iv}))),
       KeyStatus::kUnsupportedEncryption, "PBKDF2 (hmacWithSHA224) and aes-256-cbc", "HMAC-SHA224"},
      {Pem(key_files::kEncryptedPrivateLabel, scheme(pbkdf2, Seq({Oid("1.2.840.113549.3.7"), Octets(Bytes(8, 0))}))),
       KeyStatus::kUnsupportedEncryption, "(hmacWithSHA256) and des-ede3-cbc", "triple DES"},
      {Pem(key_files::kEncryptedPrivateLabel, scheme(pbkdf2, Seq({Oid("2.16.840.1.101.3.4.1.46"), Octets(Bytes(12, 0))}))),
       KeyStatus::kUnsupportedEncryption, "aes-256-gcm", "AES-GCM"},
      {Pem(key_files::kEncryptedPrivateLabel,
           scheme(Seq({Oid(kPbkdf2), Seq({Seq({Oid("1.2.3")}), Int(2048)})}), Seq({Oid(kAes256Cbc), iv}))),
       KeyStatus::kUnsupportedEncryption, "salt from another source", "PBKDF2's other salt"},
      {"-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
           key_files::Base64(Bytes(48, 1)) + "\n-----END EC PRIVATE KEY-----\n",
       KeyStatus::kUnsupportedEncryption, "the old PEM encryption (AES-256-CBC)", "openssl ec -aes256"},
  };
  for (const Row& row : rows) {
    kvcrypto::PrivateKey back;
    const KeyReading r = key_files::ReadPrivateKeyFile(row.file, nullptr, back);
    EXPECT_EQ(r.status, row.status) << row.why << ": " << r.detail;
    EXPECT_NE(r.detail.find(row.detail), std::string::npos) << row.why << ": " << r.detail;
  }
}

TEST_F(KeyFileForms, BrokenFilesAreRefusedBeforeAnyPassphrase) {
  const Bytes pkcs8 = key_files::PrivateDer(key_);
  Bytes trailing = pkcs8;
  trailing.push_back(0);
  Bytes cut(pkcs8.begin(), pkcs8.end() - 1);
  auto pbes2 = [](const Bytes& kdfParams, const Bytes& cipher, const Bytes& data) {
    return Pem(key_files::kEncryptedPrivateLabel,
               Seq({Seq({Oid(kPbes2), Seq({Seq({Oid(kPbkdf2), Tlv(der::kSequence, kdfParams)}), cipher})}), Octets(data)}));
  };
  const Bytes aes = Seq({Oid(kAes256Cbc), Octets(Bytes(16, 0))});
  struct Row {
    std::string file;
    const char* detail;
    const char* why;
  } rows[] = {
      {"", "no private key", "an empty file"},
      {"just words\n", "no private key", "text without PEM"},
      {Text(trailing), "no private key", "a byte after the DER"},
      {Text(cut), "no private key", "DER cut short"},
      {Pem(key_files::kPublicLabel, key_files::PublicDer(key_.pub)), "a public key, not a private one",
       "the public key given for the private one"},
      {Pem("CERTIFICATE", Seq({})), "a certificate", "a certificate"},
      {Pem("OPENSSH PRIVATE KEY", Bytes(8, 1)), "OpenSSH", "ssh-keygen's own form"},
      {Pem(key_files::kPrivateLabel, pkcs8) + Pem(key_files::kEcPrivateLabel, Sec1(key_, true, true)),
       "more than one private key", "two keys in one file"},
      {"-----BEGIN PRIVATE KEY-----\nMIGH*AEAMBMG\n-----END PRIVATE KEY-----\n", "is broken", "no Base64"},
      {"-----BEGIN PRIVATE KEY-----\n" + key_files::Base64(pkcs8) + "\n", "is broken", "no end line"},
      {"-----BEGIN PRIVATE KEY-----\n" + key_files::Base64(pkcs8) + "\n-----END EC PRIVATE KEY-----\n", "is broken",
       "the end of another block"},
      {pbes2(Cat({Octets({1}), Int(key_files::kMaxPbkdf2Iterations + 1)}), aes, Bytes(16, 0)), "PBKDF2 rounds",
       "more rounds than the limit"},
      {pbes2(Cat({Octets({1}), Int(0)}), aes, Bytes(16, 0)), "broken", "no rounds"},
      {pbes2(Cat({Octets({1}), Int(2048), Int(16)}), aes, Bytes(16, 0)), "broken",
       "a key length that is not the cipher's"},
      {pbes2(Cat({Octets({1}), Int(2048)}), Seq({Oid(kAes256Cbc), Octets(Bytes(8, 0))}), Bytes(16, 0)), "broken",
       "an IV of 8 bytes"},
      {pbes2(Cat({Octets({1}), Int(2048)}), aes, Bytes(20, 0)), "broken", "no whole block of cipher text"},
      {pbes2(Cat({Octets({1}), Int(2048)}), aes, Bytes()), "broken", "no cipher text"},
      {std::string(key_files::kMaxKeyFileBytes + 1, 'A'), "too large", "over the size of a key file"},
  };
  for (const Row& row : rows) {
    kvcrypto::PrivateKey back;
    const KeyReading r = key_files::ReadPrivateKeyFile(row.file, nullptr, back);
    EXPECT_EQ(r.status, KeyStatus::kMalformed) << row.why << ": " << r.detail;
    EXPECT_NE(r.detail.find(row.detail), std::string::npos) << row.why << ": " << r.detail;
  }
}

TEST_F(KeyFileForms, PublicKeys) {
  kvcrypto::PublicKey back;
  ASSERT_EQ(key_files::ReadPublicKeyFile(Pem(key_files::kPublicLabel, key_files::PublicDer(key_.pub)), back).status,
            KeyStatus::kOk);
  EXPECT_EQ(back.x, key_.pub.x);
  EXPECT_EQ(back.y, key_.pub.y);
  EXPECT_EQ(key_files::ReadPublicKeyFile(Text(key_files::PublicDer(key_.pub)), back).status, KeyStatus::kOk);
  struct Row {
    std::string file;
    KeyStatus status;
    const char* detail;
    const char* why;
  } rows[] = {
      {Pem(key_files::kPublicLabel, Seq({Seq({Oid("1.3.101.112")}), Tlv(der::kBitString, Bytes(33, 0))})),
       KeyStatus::kNotP256, "an Ed25519 key", "Ed25519"},
      {Pem(key_files::kPublicLabel, Seq({EcAlgorithm("1.3.132.0.34"), Point(key_.pub)})), KeyStatus::kNotP256,
       "secp384r1", "another curve"},
      {Pem(key_files::kPrivateLabel, key_files::PrivateDer(key_)), KeyStatus::kMalformed, "a private key",
       "the private key given for the public one"},
      {Pem(key_files::kPublicLabel, Seq({EcAlgorithm(kP256), Tlv(der::kBitString, {0, 4, 1, 2})})),
       KeyStatus::kMalformed, "no P-256 point", "a point too short"},
      {Text(Cat({key_files::PublicDer(key_.pub), Bytes{0}})), KeyStatus::kMalformed, "no public key",
       "a byte after the DER"},
  };
  for (const Row& row : rows) {
    const KeyReading r = key_files::ReadPublicKeyFile(row.file, back);
    EXPECT_EQ(r.status, row.status) << row.why << ": " << r.detail;
    EXPECT_NE(r.detail.find(row.detail), std::string::npos) << row.why << ": " << r.detail;
  }
}

TEST(Der, ReaderKeepsToTheBytes) {
  struct Row {
    Bytes bytes;
    bool ok;
    const char* why;
  } rows[] = {
      {{0x04, 0x02, 0xaa, 0xbb}, true, "a short length"},
      {{0x04, 0x81, 0x80}, false, "contents past the end"},
      {{0x04, 0x81, 0x05, 1, 2, 3, 4, 5}, false, "a long form for a short length"},
      {{0x04, 0x82, 0x00, 0x80}, false, "two length bytes for one"},
      {{0x30, 0x80, 0x00, 0x00}, false, "an indefinite length"},
      {{0x04, 0x83, 0x00, 0x00, 0x01, 0xaa}, false, "three length bytes"},
      {{0x1f, 0x01, 0x00}, false, "a tag of more than one byte"},
      {{0x04}, false, "no length"},
  };
  for (const Row& row : rows) {
    der::Reader r(row.bytes);
    der::Element e;
    EXPECT_EQ(r.Next(e), row.ok) << row.why;
  }
  Bytes longer = Tlv(der::kOctetString, Bytes(300, 9));
  der::Reader r(longer);
  der::Element e;
  ASSERT_TRUE(r.Next(e));
  EXPECT_EQ(e.size, 300u);
  EXPECT_TRUE(r.AtEnd());
}

TEST(Der, OidsAndIntegers) {
  struct Row {
    std::string dotted;
  } oids[] = {{"1.2.840.10045.3.1.7"}, {"2.16.840.1.101.3.4.1.42"}, {"1.3.101.112"}, {"2.999.3"}};
  for (const Row& row : oids) {
    const Bytes b = Oid(row.dotted);
    der::Reader r(b);
    der::Element e;
    ASSERT_TRUE(r.Next(e));
    EXPECT_EQ(der::OidText(e), row.dotted);
  }
  const der::Element padded{der::kOid, reinterpret_cast<const uint8_t*>("\x2a\x80\x01"), 3};
  EXPECT_EQ(der::OidText(padded), "") << "an arc with a padding byte";
  const der::Element cut{der::kOid, reinterpret_cast<const uint8_t*>("\x2a\x86"), 2};
  EXPECT_EQ(der::OidText(cut), "") << "the last arc cut off";
  struct IntRow {
    Bytes body;
    bool ok;
    uint32_t value;
    const char* why;
  } ints[] = {
      {{0x08, 0x00}, true, 2048, "2048"},
      {{0x00, 0x80}, true, 128, "a sign byte before 0x80"},
      {{0x00, 0x01}, false, 0, "a zero byte too many"},
      {{0x80}, false, 0, "negative"},
      {{0x00, 0xff, 0xff, 0xff, 0xff}, true, 0xffffffffu, "the largest"},
      {{0x01, 0x00, 0x00, 0x00, 0x00}, false, 0, "over 32 bits"},
      {{}, false, 0, "no contents"},
  };
  for (const IntRow& row : ints) {
    uint32_t v = 0;
    const der::Element e{der::kInteger, row.body.data(), row.body.size()};
    EXPECT_EQ(der::SmallInteger(e, v), row.ok) << row.why;
    if (row.ok) {
      EXPECT_EQ(v, row.value) << row.why;
    }
  }
}

}  // namespace
