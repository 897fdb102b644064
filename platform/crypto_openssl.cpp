// crypto_openssl.cpp: the POSIX side of crypto.h, on OpenSSL 3's libcrypto.
// Keys are built from and taken apart into their raw values through
// OSSL_PARAM, signatures converted between OpenSSL's DER and r || s.
#include "platform/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <stdexcept>

namespace kvcrypto {

namespace {

// Implements crypto.h on OpenSSL's libcrypto, with a deleter for each OpenSSL object so that every
// early return frees what was made. MakeKey turns raw X, Y and an optional scalar into an EVP_PKEY
// through an OSSL_PARAM builder and refuses points off the curve. Verify and Sign both go through
// MakeKey, converting between the raw r || s layout and the DER ECDSA-Sig that EVP_PKEY_verify and
// EVP_PKEY_sign exchange. Generate takes a fresh P-256 key apart into raw values. Each Sha256 owns
// one EVP_MD_CTX through its State.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
// BN_clear_free zeroes the number's memory before freeing it, which matters for the private
// scalar.
struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// An EVP_PKEY of P-256 from raw values; d null for a public key.
Pkey MakeKey(const PublicKey& pub, const std::array<uint8_t, kCoordinateBytes>* d) {
  // Uncompressed SEC1 point: the byte 0x04, then X, then Y, 65 bytes, as OSSL_PKEY_PARAM_PUB_KEY
  // takes it.
  uint8_t point[1 + 2 * kCoordinateBytes];
  point[0] = 0x04;
  std::memcpy(point + 1, pub.x.data(), kCoordinateBytes);
  std::memcpy(point + 1 + kCoordinateBytes, pub.y.data(), kCoordinateBytes);
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  // The builder keeps only a pointer to this BIGNUM until OSSL_PARAM_BLD_to_param copies it, so it
  // must live past that call; BnFree clears it when the function returns.
  Bn priv;
  if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point)) {
    return nullptr;
  }
  if (d != nullptr) {
    // d is read as a 32-byte big-endian number.
    priv.reset(BN_bin2bn(d->data(), static_cast<int>(d->size()), nullptr));
    if (!priv || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get())) return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  // KEYPAIR when a scalar is given, so the key can sign; PUBLIC_KEY otherwise.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  // Taken into ownership before the checks, so each return below frees the key.
  Pkey owned(key);
  // fromdata takes any bytes: ask whether the point lies on the curve.
  Ctx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  // Also confirms that d yields exactly the given X and Y, so a mismatched pair is refused here.
  if (d != nullptr && EVP_PKEY_pairwise_check(check.get()) != 1) return nullptr;
  return owned;
}

}  // namespace

// libcrypto is linked in, so there is nothing to probe.
bool Available() { return true; }

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

// A constructor can only report failure by throwing; state_ is already built, so its destructor
// frees the context.
Sha256::Sha256() : state_(new State) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t size) {
  // A zero size is skipped, so a null data pointer with size 0 never reaches OpenSSL.
  if (size != 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

Digest Sha256::Finish() {
  Digest digest{};
  unsigned int n = 0;
  // The written length must be the 32 bytes of a SHA-256 digest.
  if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &n) != 1 || n != digest.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

bool Verify(const PublicKey& key, const Digest& digest, const RawSignature& signature) {
  Pkey pkey = MakeKey(key, nullptr);
  if (!pkey) return false;
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  // r is the first 32 bytes and s the next 32, each big-endian; ECDSA_SIG_set0 takes them only on
  // success, so on failure they are freed here (BN_free accepts null).
  BIGNUM* r = BN_bin2bn(signature.data(), kCoordinateBytes, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + kCoordinateBytes, kCoordinateBytes, nullptr);
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // With der null, i2d_ECDSA_SIG allocates the DER buffer itself; it is released by OPENSSL_free
  // below.
  const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
  if (derSize <= 0) return false;
  Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  // The digest is already hashed; setting SHA-256 as the signature digest tells the context what
  // it is given.
  const bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                  EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
                  EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derSize), digest.data(), digest.size()) == 1;
  OPENSSL_free(der);
  return ok;
}

bool Sign(const PrivateKey& key, const Digest& digest, RawSignature& signature) {
  Pkey pkey = MakeKey(key.pub, &key.d);
  if (!pkey) return false;
  Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  // A first call with a null buffer only reports the largest DER size; the second writes the
  // signature and lowers size to its real length.
  std::size_t size = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) != 1) {
    return false;
  }
  std::unique_ptr<unsigned char[]> der(new unsigned char[size]);
  if (EVP_PKEY_sign(ctx.get(), der.get(), &size, digest.data(), digest.size()) != 1) return false;
  const unsigned char* p = der.get();
  // Parses the DER back into r and s; p is advanced by d2i.
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(size)));
  if (!sig) return false;
  // BN_bn2binpad left-pads with zeros, so an r or s with leading zero bytes still fills its 32; a
  // larger number returns -1 and fails.
  return BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), signature.data(), kCoordinateBytes) == kCoordinateBytes &&
         BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), signature.data() + kCoordinateBytes, kCoordinateBytes) ==
             kCoordinateBytes;
}

bool Generate(PrivateKey& key) {
  Pkey pkey(EVP_EC_gen("P-256"));
  if (!pkey) return false;
  uint8_t point[1 + 2 * kCoordinateBytes];
  std::size_t pointSize = 0;
  BIGNUM* d = nullptr;
  // Only an uncompressed 65-byte point starting 0x04 is accepted.
  if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointSize) != 1 ||
      pointSize != sizeof point || point[0] != 0x04 ||
      EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
    return false;
  }
  // Owns d so it is cleared and freed on return.
  Bn owned(d);
  std::memcpy(key.pub.x.data(), point + 1, kCoordinateBytes);
  std::memcpy(key.pub.y.data(), point + 1 + kCoordinateBytes, kCoordinateBytes);
  return BN_bn2binpad(d, key.d.data(), kCoordinateBytes) == kCoordinateBytes;
}

bool Pbkdf2(Hmac prf, const uint8_t* password, std::size_t passwordSize, const uint8_t* salt, std::size_t saltSize,
            uint32_t iterations, uint8_t* out, std::size_t outSize) {
  // Any value past kSha384 falls to SHA-512.
  const EVP_MD* md = prf == Hmac::kSha1     ? EVP_sha1()
                     : prf == Hmac::kSha256 ? EVP_sha256()
                     : prf == Hmac::kSha384 ? EVP_sha384()
                                            : EVP_sha512();
  // PKCS5_PBKDF2_HMAC takes every length as int, so each must fit in a positive int; zero
  // iterations are refused.
  if (iterations == 0 || iterations > 0x7fffffffu || passwordSize > 0x7fffffffu || saltSize > 0x7fffffffu ||
      outSize > 0x7fffffffu) {
    return false;
  }
  // OpenSSL reads a null password as an empty one only with a length of 0.
  static const char kEmpty[] = "";
  const char* pass = passwordSize != 0 ? reinterpret_cast<const char*>(password) : kEmpty;
  return PKCS5_PBKDF2_HMAC(pass, static_cast<int>(passwordSize), salt, static_cast<int>(saltSize),
                           static_cast<int>(iterations), md, static_cast<int>(outSize), out) == 1;
}

bool AesCbcDecrypt(const uint8_t* key, std::size_t keySize, const uint8_t (&iv)[kAesBlockBytes], const uint8_t* in,
                   std::size_t size, uint8_t* out) {
  // The key length alone chooses AES-128, -192 or -256; any other length gives null and fails
  // below.
  const EVP_CIPHER* cipher = keySize == 16   ? EVP_aes_128_cbc()
                             : keySize == 24 ? EVP_aes_192_cbc()
                             : keySize == 32 ? EVP_aes_256_cbc()
                                             : nullptr;
  // The size must fit the int length of EVP_DecryptUpdate and be whole blocks.
  if (cipher == nullptr || size % kAesBlockBytes != 0 || size > 0x7fffffffu) return false;
  struct CipherFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0, last = 0;
  // Padding is turned off, so output equals input; with zero size Update is skipped, and Final
  // still runs and writes nothing; n + last must come to size.
  return ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, iv) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         (size == 0 || EVP_DecryptUpdate(ctx.get(), out, &n, in, static_cast<int>(size)) == 1) &&
         EVP_DecryptFinal_ex(ctx.get(), out + n, &last) == 1 && static_cast<std::size_t>(n + last) == size;
}

// OPENSSL_cleanse writes in a way the optimizer does not drop.
void Wipe(void* bytes, std::size_t size) { OPENSSL_cleanse(bytes, size); }

}  // namespace kvcrypto
