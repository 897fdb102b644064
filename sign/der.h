// der.h: reading the DER that key files are made of, one element at a time.
// Only what keys need: one-byte tags, definite lengths of at most two bytes
// (a key file is at most 16 KiB), small non-negative integers and object
// identifiers as dotted text. Every length is checked against what is left
// before anything is read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace der {

// The tags keys use.
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kNull = 0x05;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kSequence = 0x30;
// A context-specific tag [n]: constructed (EXPLICIT, or IMPLICIT of a
// constructed type) and primitive.
constexpr uint8_t Context(int n) { return static_cast<uint8_t>(0xa0 + n); }
constexpr uint8_t ContextPrimitive(int n) { return static_cast<uint8_t>(0x80 + n); }

// One element: its tag and the bytes of its contents.
struct Element {
  uint8_t tag = 0;
  const uint8_t* body = nullptr;
  std::size_t size = 0;

  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(body, body + size); }
};

// The elements of a run of bytes (a file's DER, or a constructed element's
// contents), in order.
class Reader {
 public:
  Reader(const uint8_t* bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
  explicit Reader(const Element& e) : Reader(e.body, e.size) {}
  explicit Reader(const std::vector<uint8_t>& bytes) : Reader(bytes.data(), bytes.size()) {}

  bool AtEnd() const { return at_ == end_; }
  // The tag of the next element; 0 at the end.
  uint8_t NextTag() const { return AtEnd() ? 0 : *at_; }
  // The next element whatever its tag; false at the end or when it is broken
  // (a tag of more than one byte, an indefinite or too long length, contents
  // past the end).
  bool Next(Element& e);
  // The next element when it has tag; false (nothing taken) otherwise.
  bool Take(uint8_t tag, Element& e);
  // Takes the next element only when it has tag; true when it did.
  bool Optional(uint8_t tag, Element& e) { return NextTag() == tag && Take(tag, e); }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

// A non-negative INTEGER of at most 32 bits, minimal; false otherwise.
bool SmallInteger(const Element& e, uint32_t& value);

// An OBJECT IDENTIFIER's contents as dotted text ("1.2.840.10045.2.1");
// empty when they are not a valid identifier.
std::string OidText(const Element& e);

}  // namespace der
