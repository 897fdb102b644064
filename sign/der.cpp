// der.cpp: the DER reader of der.h. A length byte of 0x80 (indefinite, BER
// only) or of more than two length bytes ends the reading: no key file
// needs either. A length in a longer form than it needs is no DER either.
#include "sign/der.h"

namespace der {

bool Reader::Next(Element& e) {
  if (end_ - at_ < 2) return false;
  const uint8_t tag = at_[0];
  if ((tag & 0x1f) == 0x1f) return false;  // a tag number of more than one byte
  std::size_t length = at_[1];
  const uint8_t* p = at_ + 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 2 || static_cast<std::size_t>(end_ - p) < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | *p++;
    if (length < (count == 1 ? 0x80u : 0x100u)) return false;  // DER takes the shortest form
  }
  if (static_cast<std::size_t>(end_ - p) < length) return false;
  e.tag = tag;
  e.body = p;
  e.size = length;
  at_ = p + length;
  return true;
}

bool Reader::Take(uint8_t tag, Element& e) {
  if (NextTag() != tag) return false;
  const uint8_t* before = at_;
  if (!Next(e)) {
    at_ = before;
    return false;
  }
  return true;
}

bool SmallInteger(const Element& e, uint32_t& value) {
  if (e.tag != kInteger || e.size == 0 || e.size > 5 || (e.body[0] & 0x80)) return false;
  if (e.size > 1 && e.body[0] == 0 && !(e.body[1] & 0x80)) return false;  // not minimal
  if (e.size == 5 && e.body[0] != 0) return false;
  uint64_t v = 0;
  for (std::size_t i = 0; i < e.size; ++i) v = v << 8 | e.body[i];
  value = static_cast<uint32_t>(v);
  return true;
}

std::string OidText(const Element& e) {
  if (e.tag != kOid || e.size == 0 || e.size > 64) return std::string();
  std::string out;
  uint64_t arc = 0;
  bool first = true;
  for (std::size_t i = 0; i < e.size; ++i) {
    const uint8_t b = e.body[i];
    if (arc == 0 && b == 0x80) return std::string();  // a padded arc
    if (arc > (UINT64_MAX >> 7)) return std::string();
    arc = arc << 7 | (b & 0x7f);
    if (b & 0x80) continue;
    if (first) {
      const uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      out = std::to_string(top) + "." + std::to_string(arc - 40 * top);
      first = false;
    } else {
      out += "." + std::to_string(arc);
    }
    arc = 0;
  }
  if (e.body[e.size - 1] & 0x80) return std::string();  // the last arc cut off
  return out;
}

}  // namespace der
