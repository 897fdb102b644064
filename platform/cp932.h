// cp932.h: the byte classes of code page 932 and its case fold, written
// once. The POSIX side of the platform layer answers IsLeadByte and
// IsTrailByte from here (the Win32 side asks the system, whose answers for
// code page 932 are these), the collation model walks texts by them, the
// core's comparison folds by FoldCase, and the fuzz targets' models use the
// same table. IsAscii tells a text both sides write alike.
#pragma once

#include <cstdint>
#include <string>

namespace cp932 {

// The first byte of a double-byte character: 81 to 9F and E0 to FC.
constexpr bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A byte that may follow a lead byte: 40 to 7E and 80 to FC.
constexpr bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Whether text is ASCII alone (bytes below 0x80), which code page 932 and
// UTF-8 write alike: such a text needs no conversion between them.
inline bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The full-width Latin small letters (82 81 to 82 9A) lie 0x21 above their
// capitals (82 60 to 82 79).
constexpr uint32_t kFullWidthSmallA = 0x8281;
constexpr uint32_t kFullWidthSmallZ = 0x829A;
constexpr uint32_t kFullWidthCaseStep = 0x21;

// The upper-case form of one character, given as its code (a single byte,
// or lead * 256 + trail): the ASCII letters, and the full-width Latin small
// letters onto their capitals. Every other character is its own.
constexpr uint32_t FoldCase(uint32_t ch) {
  if (ch >= 'a' && ch <= 'z') return ch - ('a' - 'A');
  if (ch >= kFullWidthSmallA && ch <= kFullWidthSmallZ) return ch - kFullWidthCaseStep;
  return ch;
}

}  // namespace cp932
