// update_cert.cpp: writing and reading a signing key's certificate
// (update_cert.h states its layout). As with update.sig, each line meets its
// rule before anything in it is trusted, and a reader takes exactly the
// bytes the writer makes: one certificate has one spelling.
#include "sign/update_cert.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "sign/key_files.h"

namespace update_cert {

namespace {

// The range ParseDate takes. From 1970 on, y stays non-negative in DaysFromCivil, and four-digit
// years keep DateText's output at exactly 10 characters.
constexpr int64_t kFirstYear = 1970, kLastYear = 9999;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so a leap day falls at the end of a counted year. January and
  // February belong to the year before: for 1970-01-01, y becomes 1969.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year. For January (m = 1) the term is (153 * 10 + 2) / 5 = 306, and d -
  // 1 = 0, so doy is 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 on this count. For 1970-01-01: era 4, yoe 369, doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  // Floor division, so a day before the epoch era still lands in the right 400-year era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Maps the March-based month back to 1 to 12. Because of this, January and February belong to
  // the next year on the line below.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// An empty string counts as hex. Callers check the length first, as Parse does with kSerialDigits.
bool IsLowerHex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The value of "WORD VALUE"; false when line is not such a line.
bool Value(const std::string& line, const char* word, std::string& value) {
  const std::size_t w = std::strlen(word);
  // Needs the word, exactly one space and at least one more character, so "key " with nothing
  // after it is refused. Any further spaces stay in value, and the later checks on that value
  // refuse them.
  if (line.size() <= w + 1 || line.compare(0, w, word) != 0 || line[w] != ' ') return false;
  value = line.substr(w + 1);
  return true;
}

Reading Bad(int line, const std::string& why) {
  Reading r;
  r.reason = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + why;
  return r;
}

}  // namespace

bool ParseDate(const std::string& text, int64_t& day) {
  // The hyphens are checked first, so the loops below see only the four-digit, two-digit and
  // two-digit fields.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int64_t parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = starts[k]; i < starts[k] + lengths[k]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      parts[k] = parts[k] * 10 + (text[i] - '0');
    }
  }
  const int64_t y = parts[0], m = parts[1], d = parts[2];
  if (y < kFirstYear || y > kLastYear || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Gregorian leap rule: 2000 has a February 29, 2100 does not, and 2023-02-29 is refused.
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  day = DaysFromCivil(y, m, d);
  return true;
}

std::string DateText(int64_t day) {
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(day, y, m, d);
  char text[64];  // room for any three numbers, though a date holds 10 characters
  // Years within ParseDate's range fill exactly four digits, so the output is the 10-character
  // form that ParseDate reads back.
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return text;
}

int64_t DayOf(int64_t unixSeconds) {
  // Floor division, so a moment before 1970 falls on the day before: -1 gives day -1, not day 0.
  return unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
}

std::string Text(const Certificate& cert) {
  const std::vector<uint8_t> spki = key_files::PublicDer(cert.key);
  // Each line ends in LF, and the text stops after valid-until, so it is exactly the part the root
  // signs and the part Parse compares.
  return std::string(kFormatLine) + "\nkey " + key_files::Hex(spki.data(), spki.size()) + "\nserial " + cert.serial +
         "\nvalid-from " + DateText(cert.validFrom) + "\nvalid-until " + DateText(cert.validUntil) + "\n";
}

bool Sign(const Certificate& cert, const kvcrypto::PrivateKey& root, std::string& file) {
  const std::string text = Text(cert);
  kvcrypto::RawSignature signature{};
  // The root signs the SHA-256 of the text alone. The signature line is then appended with its DER
  // in hex.
  if (!kvcrypto::Sign(root, kvcrypto::Sha256Of(text.data(), text.size()), signature)) return false;
  const std::vector<uint8_t> der = key_files::SignatureDer(signature);
  file = text + "signature " + key_files::Hex(der.data(), der.size()) + "\n";
  return true;
}

Reading Parse(const std::string& bytes) {
  if (bytes.size() > kMaxFileBytes) return Bad(0, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  // Because the last byte is an LF, each find in the loop below finds an LF and never returns
  // npos.
  if (bytes.empty() || bytes.back() != '\n') return Bad(0, "the last line has no line feed: cut short");
  std::vector<std::string> lines;
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    starts.push_back(at);
    lines.push_back(bytes.substr(at, lf - at));
    at = lf + 1;
  }
  if (lines.size() != static_cast<std::size_t>(kLines)) {
    return Bad(0, std::to_string(lines.size()) + " lines where a certificate has " + std::to_string(kLines));
  }
  Reading r;
  std::string value;
  if (lines[0] != kFormatLine) return Bad(1, std::string("not \"") + kFormatLine + "\"");
  std::vector<uint8_t> spki;
  if (!Value(lines[1], "key", value) || !key_files::FromHex(value, spki) ||
      key_files::ReadPublicKeyFile(std::string(spki.begin(), spki.end()), r.cert.key).status !=
          key_files::KeyStatus::kOk ||
      key_files::PublicDer(r.cert.key) != spki) {
    return Bad(2, "not \"key SPKI-HEX\" of a P-256 key");
  }
  if (!Value(lines[2], "serial", value) || value.size() != kSerialDigits || !IsLowerHex(value)) {
    return Bad(3, "not \"serial\" and 16 lowercase hex digits");
  }
  r.cert.serial = value;
  if (!Value(lines[3], "valid-from", value) || !ParseDate(value, r.cert.validFrom)) {
    return Bad(4, "not \"valid-from YYYY-MM-DD\"");
  }
  if (!Value(lines[4], "valid-until", value) || !ParseDate(value, r.cert.validUntil)) {
    return Bad(5, "not \"valid-until YYYY-MM-DD\"");
  }
  // Equal dates are allowed: a certificate can hold for a single day.
  if (r.cert.validUntil < r.cert.validFrom) return Bad(5, "a last day before the first");
  std::vector<uint8_t> der;
  // The hex length is bounded before decoding, so an oversized signature is refused without
  // converting it.
  if (!Value(lines[5], "signature", value) || value.size() > 2 * key_files::kMaxSignatureDerBytes ||
      !key_files::FromHex(value, der) || !key_files::ParseSignatureDer(der, r.signature)) {
    return Bad(6, "a bad signature");
  }
  // Everything before the signature line, including the LF that ends the valid-until line.
  r.signedPart = bytes.substr(0, starts[5]);
  // One spelling: what the writer makes of it, byte for byte.
  if (r.signedPart != Text(r.cert)) return Bad(0, "not written as a certificate is written");
  r.ok = true;
  return r;
}

bool MadeBy(const Reading& reading, const kvcrypto::PublicKey& root) {
  // Checking ok first means a failed reading never reaches Verify.
  return reading.ok &&
         kvcrypto::Verify(root, kvcrypto::Sha256Of(reading.signedPart.data(), reading.signedPart.size()),
                          reading.signature);
}

// Both ends are inclusive: the day given by validUntil is still kValid, and the day after it is
// kExpired.
Validity ValidOn(const Certificate& cert, int64_t day) {
  if (day < cert.validFrom) return Validity::kNotYetValid;
  if (day > cert.validUntil) return Validity::kExpired;
  return Validity::kValid;
}

}  // namespace update_cert
