// key_files.cpp: Base64, PEM, and the P-256 key encodings pak keygen
// writes (the reading of every form is key_forms.cpp's). Both forms are
// fixed for this one curve, so each is a constant prefix followed by the
// key's values:
//
//   SubjectPublicKeyInfo (91 bytes)
//     30 59  30 13  06 07 2a8648ce3d0201 (id-ecPublicKey)
//                   06 08 2a8648ce3d030107 (prime256v1)
//            03 42 00 04 X(32) Y(32)
//   PKCS#8 PrivateKeyInfo (138 bytes)
//     30 81 87  02 01 00  30 13 (the two OIDs as above)
//     04 6d  30 6b  02 01 01  04 20 d(32)
//                   a1 44 03 42 00 04 X(32) Y(32)
#include "sign/key_files.h"

#include <cstring>

namespace key_files {

namespace {

// The bytes of a P-256 SubjectPublicKeyInfo up to X: 27 of them, so kSpkiBytes is 27 + 2 * 32 =
// 91, as the layout above gives.
const uint8_t kSpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                               0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// Everything of PrivateKeyInfo up to d: 36 bytes. kPkcs8Middle holds the six bytes between d and
// X, so kPkcs8Bytes is 36 + 32 + 6 + 64 = 138.
const uint8_t kPkcs8Prefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
                                0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
const uint8_t kPkcs8Middle[] = {0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};
constexpr std::size_t kN = kvcrypto::kCoordinateBytes;
constexpr std::size_t kSpkiBytes = sizeof kSpkiPrefix + 2 * kN;
constexpr std::size_t kPkcs8Bytes = sizeof kPkcs8Prefix + kN + sizeof kPkcs8Middle + 2 * kN;

// The standard alphabet. A symbol's index in it is its six-bit value, which Sextet finds by
// search.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six-bit value of c, or -1 for any byte outside the alphabet, '=' included. NUL is refused
// first because strchr would find the terminator and give 64.
int Sextet(char c) {
  const char* p = c != '\0' ? std::strchr(kAlphabet, c) : nullptr;
  return p != nullptr ? static_cast<int>(p - kAlphabet) : -1;
}

void Append(std::vector<uint8_t>& out, const uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }

}  // namespace

// Three bytes make four symbols. A last group of one or two bytes is zero-filled and ends in "=="
// or "=". Example: 4 bytes give one full group and one group of one byte, 8 symbols.
std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0, c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const uint32_t v = a << 16 | b << 8 | c;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// The strict inverse of Base64: the length must be a multiple of four, and '=' is taken only as
// the third or fourth symbol of the last group. Empty text gives no bytes and true. On failure,
// bytes keeps what was decoded before it.
bool FromBase64(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        ++pad;
        v[k] = 0;
        continue;
      }
      // A symbol after '=' is refused, as in "AB=C".
      if (pad != 0) return false;
      v[k] = Sextet(c);
      if (v[k] < 0) return false;
    }
    const uint32_t w = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    bytes.push_back(static_cast<uint8_t>(w >> 16));
    // One '=' drops the group's last byte and two drop its last two, so a group ending "==" gives
    // one byte.
    if (pad < 2) bytes.push_back(static_cast<uint8_t>(w >> 8));
    if (pad < 1) bytes.push_back(static_cast<uint8_t>(w));
  }
  return true;
}

// Body lines of 64 symbols, each ended by LF; the last one may be shorter.
std::string Pem(const char* label, const std::vector<uint8_t>& der) {
  const std::string b64 = Base64(der);
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

// Works line by line. Outside a block only a BEGIN marker counts. Inside one, lines with a colon
// before any body are headers, blank lines before the body are skipped, and the rest is joined as
// Base64 until END. open points into blocks, and blocks grows only while no block is open, so the
// pointer stays valid.
std::vector<PemBlock> PemBlocks(const std::string& text) {
  std::vector<PemBlock> blocks;
  if (text.size() > kMaxKeyFileBytes) return blocks;
  static const std::string kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";
  PemBlock* open = nullptr;
  std::string body, line;  // a private key's Base64 is as secret as the key
  kvcrypto::WipedOnExit<std::string> wipeBody(body), wipeLine(line);
  bool inBody = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    line.assign(text, at, eol - at);
    // Moves past the LF. On a last line without one, at becomes size + 1 and the loop ends.
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A marker ends in five dashes and is longer than them. Its label is what lies between the
    // BEGIN or END prefix and the dashes, and these cannot overlap because each prefix ends in a
    // space.
    const bool marker = line.size() > kDashes.size() &&
                        line.compare(line.size() - kDashes.size(), kDashes.size(), kDashes) == 0;
    if (open == nullptr) {
      if (marker && line.compare(0, kBegin.size(), kBegin) == 0) {
        blocks.emplace_back();
        open = &blocks.back();
        open->label = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
        inBody = false;
      }
      continue;
    }
    // The END label must equal the BEGIN label and the body must be strict Base64, else the block
    // is broken. The body is wiped before the next block reuses it.
    if (marker && line.compare(0, kEnd.size(), kEnd) == 0) {
      open->broken = line.substr(kEnd.size(), line.size() - kEnd.size() - kDashes.size()) != open->label ||
                     !FromBase64(body, open->der);
      if (!body.empty()) kvcrypto::Wipe(&body[0], body.size());
      body.clear();
      open = nullptr;
      continue;
    }
    if (!inBody && line.find(':') != std::string::npos) {
      open->headers.push_back(line);
    } else if (!inBody && line.empty()) {
      continue;  // the blank line after the headers
    } else {
      inBody = true;
      body += line;
    }
  }
  // A BEGIN with no END before the text runs out.
  if (open != nullptr) open->broken = true;
  return blocks;
}

// The prefix, then X and Y as fixed 32-byte big-endian coordinates.
std::vector<uint8_t> PublicDer(const kvcrypto::PublicKey& key) {
  std::vector<uint8_t> der(kSpkiBytes);
  uint8_t* p = der.data();
  std::memcpy(p, kSpkiPrefix, sizeof kSpkiPrefix);
  std::memcpy(p + sizeof kSpkiPrefix, key.x.data(), kN);
  std::memcpy(p + sizeof kSpkiPrefix + kN, key.y.data(), kN);
  return der;
}

std::vector<uint8_t> PrivateDer(const kvcrypto::PrivateKey& key) {
  std::vector<uint8_t> der(kPkcs8Bytes);
  uint8_t* p = der.data();
  std::memcpy(p, kPkcs8Prefix, sizeof kPkcs8Prefix);
  p += sizeof kPkcs8Prefix;
  std::memcpy(p, key.d.data(), kN);
  std::memcpy(p + kN, kPkcs8Middle, sizeof kPkcs8Middle);
  std::memcpy(p + kN + sizeof kPkcs8Middle, key.pub.x.data(), kN);
  std::memcpy(p + 2 * kN + sizeof kPkcs8Middle, key.pub.y.data(), kN);
  return der;
}

std::string Fingerprint(const kvcrypto::PublicKey& key) {
  const std::vector<uint8_t> der = PublicDer(key);
  const kvcrypto::Digest digest = kvcrypto::Sha256Of(der.data(), der.size());
  return Hex(digest.data(), digest.size());
}

bool ReadPublicKey(const std::string& fileBytes, kvcrypto::PublicKey& key) {
  return ReadPublicKeyFile(fileBytes, key).status == KeyStatus::kOk;
}

// With no passphrase, an encrypted key reads as kNeedsPassphrase and so gives false.
bool ReadPrivateKey(const std::string& fileBytes, kvcrypto::PrivateKey& key) {
  return ReadPrivateKeyFile(fileBytes, nullptr, key).status == KeyStatus::kOk;
}

// Each half of raw is one big-endian 32-byte value. Leading zero bytes are dropped, with at least
// one byte kept, and a 0 is put in front when the top bit is set so the INTEGER stays positive.
// Example: a half starting 00 9f skips one byte and is padded, length 31 + 1 = 32. Each INTEGER
// takes at most 35 bytes, so every length fits one short-form byte.
std::vector<uint8_t> SignatureDer(const kvcrypto::RawSignature& raw) {
  std::vector<uint8_t> body;
  for (int half = 0; half < 2; ++half) {
    const uint8_t* v = raw.data() + half * kN;
    std::size_t skip = 0;
    while (skip + 1 < kN && v[skip] == 0) ++skip;
    const bool pad = (v[skip] & 0x80) != 0;
    body.push_back(0x02);
    body.push_back(static_cast<uint8_t>(kN - skip + (pad ? 1 : 0)));
    if (pad) body.push_back(0);
    Append(body, v + skip, kN - skip);
  }
  std::vector<uint8_t> der{0x30, static_cast<uint8_t>(body.size())};
  Append(der, body.data(), body.size());
  return der;
}

bool ParseSignatureDer(const std::vector<uint8_t>& der, kvcrypto::RawSignature& raw) {
  // The minimum is two one-byte INTEGERs (8 bytes) and the maximum is 72. The SEQUENCE length must
  // be a single short-form byte covering exactly the rest.
  if (der.size() < 8 || der.size() > kMaxSignatureDerBytes || der[0] != 0x30 || der[1] != der.size() - 2) {
    return false;
  }
  // Zero-filled so that a value written shorter than 32 bytes ends up right-aligned by the copy
  // below.
  raw.fill(0);
  std::size_t at = 2;
  for (int half = 0; half < 2; ++half) {
    if (at + 2 > der.size() || der[at] != 0x02) return false;
    std::size_t n = der[at + 1];
    at += 2;
    if (n == 0 || n > kN + 1 || at + n > der.size()) return false;
    const uint8_t* v = der.data() + at;
    if (v[0] & 0x80) return false;                          // negative
    if (n > 1 && v[0] == 0 && !(v[1] & 0x80)) return false;  // not minimal
    // 33 bytes are taken only with a zero pad byte in front, which is dropped.
    if (n == kN + 1) {
      if (v[0] != 0) return false;
      ++v;
      --n;
    }
    std::memcpy(raw.data() + half * kN + (kN - n), v, n);
    // Advances by the length byte as written, since n may have lost the pad byte.
    at += der[at - 1];
  }
  // Anything after s is refused.
  return at == der.size();
}

std::string Hex(const uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Uppercase digits and odd lengths are refused. On failure, bytes keeps what came before.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace key_files
