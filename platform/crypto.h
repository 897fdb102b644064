// crypto.h: the little cryptography signed updates need, from the system:
// SHA-256 and ECDSA over P-256 with raw key values and raw signatures
// (r || s, 32 bytes each); and for the publisher's tool, what opening a
// passphrase-protected key file takes (PBKDF2 and AES-CBC decryption). The Windows side is CNG (bcrypt.dll, loaded from
// the system folder by its full path when first needed, so the updater's
// import table keeps to the KnownDLLs); the POSIX side is OpenSSL's
// libcrypto. Encodings (PEM, DER, the manifest) live in sign/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvcrypto {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kCoordinateBytes = 32;      // X, Y, the private scalar, r, s
constexpr std::size_t kRawSignatureBytes = 64;    // r || s

using Digest = std::array<uint8_t, kDigestBytes>;
using RawSignature = std::array<uint8_t, kRawSignatureBytes>;

struct PublicKey {
  std::array<uint8_t, kCoordinateBytes> x{}, y{};
};
struct PrivateKey {
  PublicKey pub;
  std::array<uint8_t, kCoordinateBytes> d{};
};

// Whether the system's cryptography can be used here (on Windows: bcrypt.dll
// loads from the system folder and has what we call).
bool Available();

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const void* data, std::size_t size);
  Digest Finish();  // once

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of one block of bytes (each system's Sha256 does the work).
inline Digest Sha256Of(const void* data, std::size_t size) {
  Sha256 h;
  h.Add(data, size);
  return h.Finish();
}

// True only for a valid signature of digest by key; false for a bad one,
// a key that is no point of the curve, or no cryptography.
bool Verify(const PublicKey& key, const Digest& digest, const RawSignature& signature);
// Signs digest; false when the key is refused or there is no cryptography.
bool Sign(const PrivateKey& key, const Digest& digest, RawSignature& signature);
// A new key pair from the system's random source.
bool Generate(PrivateKey& key);

// --- Opening a passphrase-protected key (pak sign; the updater never does)

// The HMACs PBKDF2 may be built on.
enum class Hmac { kSha1, kSha256, kSha384, kSha512 };
constexpr std::size_t kAesBlockBytes = 16;

// PBKDF2 (RFC 8018) with HMAC over prf: outSize bytes derived from the
// password and salt by iterations rounds. False when the system refuses.
bool Pbkdf2(Hmac prf, const uint8_t* password, std::size_t passwordSize, const uint8_t* salt, std::size_t saltSize,
            uint32_t iterations, uint8_t* out, std::size_t outSize);
// AES-CBC decryption without removing any padding: size bytes (a multiple
// of the block) from in to out with a key of 16, 24 or 32 bytes. False when
// the system refuses or the sizes are wrong.
bool AesCbcDecrypt(const uint8_t* key, std::size_t keySize, const uint8_t (&iv)[kAesBlockBytes], const uint8_t* in,
                   std::size_t size, uint8_t* out);

// Overwrites secret bytes in a way the compiler keeps.
void Wipe(void* bytes, std::size_t size);

// Wipes a buffer of secret bytes (a std::string or std::vector: a
// passphrase, a decrypted key) when it goes, also when an exception passes.
template <class Buffer>
class WipedOnExit {
 public:
  explicit WipedOnExit(Buffer& buffer) : buffer_(buffer) {}
  ~WipedOnExit() {
    if (!buffer_.empty()) Wipe(&buffer_[0], buffer_.size());
  }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  Buffer& buffer_;
};

}  // namespace kvcrypto
