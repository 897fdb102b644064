// crypto_test.cpp: what the system's cryptography gives for opening an
// encrypted key (OpenSSL here, CNG under Wine), against published answers:
// PBKDF2 on each HMAC (RFC 6070's for HMAC-SHA1; the others as openssl kdf
// derives them) and AES-CBC decryption of each key size (NIST SP 800-38A,
// F.2.2, F.2.4, F.2.6), and the sizes both refuse.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(Crypto, Pbkdf2GivesThePublishedKeys) {
  struct Row {
    kvcrypto::Hmac prf;
    std::string password, salt;
    uint32_t iterations;
    std::string expected;
    const char* why;
  } rows[] = {
      {kvcrypto::Hmac::kSha1, "password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6", "RFC 6070, one round"},
      {kvcrypto::Hmac::kSha1, "password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957", "RFC 6070, two rounds"},
      {kvcrypto::Hmac::kSha1, "password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1", "RFC 6070, 4096 rounds"},
      {kvcrypto::Hmac::kSha256, "password", "salt", 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a", "HMAC-SHA256, one block"},
      {kvcrypto::Hmac::kSha256, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c", "HMAC-SHA256, a length that is no whole block"},
      {kvcrypto::Hmac::kSha384, "password", "salt", 4096,
       "559726be38db125bc85ed7895f6e3cf574c7a01c080c3447db1e8a76764deb3c", "HMAC-SHA384"},
      {kvcrypto::Hmac::kSha512, "password", "salt", 4096,
       "d197b1b33db0143e018b12f3d1d1479e6cdebdcc97c5c0f87f6902e072f457b5", "HMAC-SHA512"},
  };
  ASSERT_TRUE(kvcrypto::Available());
  for (const Row& row : rows) {
    const std::vector<uint8_t> expected = FromHex(row.expected);
    std::vector<uint8_t> out(expected.size());
    ASSERT_TRUE(kvcrypto::Pbkdf2(row.prf, reinterpret_cast<const uint8_t*>(row.password.data()), row.password.size(),
                                 reinterpret_cast<const uint8_t*>(row.salt.data()), row.salt.size(), row.iterations,
                                 out.data(), out.size()))
        << row.why;
    EXPECT_EQ(out, expected) << row.why;
  }
  uint8_t out[16];
  EXPECT_FALSE(kvcrypto::Pbkdf2(kvcrypto::Hmac::kSha256, nullptr, 0, nullptr, 0, 0, out, sizeof out))
      << "no rounds at all";
}

TEST(Crypto, AesCbcDecryptsTheNistVectors) {
  const std::string plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  struct Row {
    std::string key, cipher;
    const char* why;
  } rows[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
       "AES-128"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
       "AES-192"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
       "AES-256"},
  };
  uint8_t iv[kvcrypto::kAesBlockBytes];
  for (std::size_t i = 0; i < sizeof iv; ++i) iv[i] = static_cast<uint8_t>(i);
  for (const Row& row : rows) {
    const std::vector<uint8_t> key = FromHex(row.key), cipher = FromHex(row.cipher);
    std::vector<uint8_t> out(cipher.size());
    ASSERT_TRUE(kvcrypto::AesCbcDecrypt(key.data(), key.size(), iv, cipher.data(), cipher.size(), out.data()))
        << row.why;
    EXPECT_EQ(out, FromHex(plain)) << row.why;
    // The IV stays the caller's (CNG moves the one it is given along the
    // chain): a second call from it gives the same.
    std::fill(out.begin(), out.end(), 0);
    ASSERT_TRUE(kvcrypto::AesCbcDecrypt(key.data(), key.size(), iv, cipher.data(), cipher.size(), out.data()));
    EXPECT_EQ(out, FromHex(plain)) << row.why << ", a second time from the same IV";
  }
  const std::vector<uint8_t> key = FromHex(rows[2].key), cipher = FromHex(rows[2].cipher);
  uint8_t out[64];
  EXPECT_FALSE(kvcrypto::AesCbcDecrypt(key.data(), 20, iv, cipher.data(), 16, out)) << "a key of 20 bytes";
  EXPECT_FALSE(kvcrypto::AesCbcDecrypt(key.data(), key.size(), iv, cipher.data(), 15, out)) << "no whole block";
}

TEST(Crypto, WipedOnExitClearsTheBuffer) {
  std::vector<uint8_t> secret = {1, 2, 3};
  { kvcrypto::WipedOnExit<std::vector<uint8_t>> wipe(secret); }
  EXPECT_EQ(secret, std::vector<uint8_t>({0, 0, 0}));
}

}  // namespace
