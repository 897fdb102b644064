// posix_text.cpp: the POSIX side of the platform layer's text rules: code
// page 932 character steps (byte classes from cp932.h), the comparison that
// stands in for lstrcmpiA (collation.cpp), and conversion between code page
// 932 and UTF-8 at the boundary to the POSIX calls.
#include <iconv.h>

#include <cstring>

#include <string>
#include <vector>

#include "platform/collation.h"
#include "platform/cp932.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace plat {

namespace posix {

namespace {

// The conversions opened so far on this thread, kept open: opening one
// costs more than converting a file name (a listing of 20,000 names spent
// most of its time there).
class Converters {
 public:
  ~Converters() {
    for (const Open& o : open_) iconv_close(o.cd);
  }
  iconv_t Get(const char* to, const char* from) {
    for (const Open& o : open_) {
      if (o.to == to && o.from == from) return o.cd;
    }
    const iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1)) open_.push_back({to, from, cd});
    return cd;
  }

 private:
  struct Open {
    std::string to;
    std::string from;
    iconv_t cd;
  };
  std::vector<Open> open_;
};

bool IsAsciiCompatible(const char* code) {
  return std::strcmp(code, "CP932") == 0 || std::strcmp(code, "UTF-8") == 0;
}

}  // namespace

bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  // Code page 932 and UTF-8 agree on every byte below 0x80, and most names
  // are made of those alone: they pass as they are, without iconv.
  if (IsAsciiCompatible(to) && IsAsciiCompatible(from) && cp932::IsAscii(in)) {
    out = in;
    return true;
  }
  thread_local Converters converters;
  iconv_t cd = converters.Get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial state, whatever the last call left
  out.assign(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = &out[0];
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

}  // namespace posix

bool IsLeadByte(unsigned char byte) { return cp932::IsLeadByte(byte); }
bool IsTrailByte(unsigned char lead, unsigned char trail) { return cp932::IsLeadByte(lead) && cp932::IsTrailByte(trail); }

const char* NextChar(const char* p) {
  if (*p == '\0') return p;
  if (cp932::IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') return p + 2;
  return p + 1;
}

const char* PrevChar(const char* start, const char* p) {
  while (*start != '\0' && start < p) {
    const char* next = NextChar(start);
    if (next >= p) break;
    start = next;
  }
  return start;
}

unsigned ActiveCodePage() { return 932; }

// lstrcmpiA is Windows' linguistic comparison under the user's locale; the
// Japanese locale's order is modelled in collation.cpp.
int CompareNoCase(const char* a, const char* b) { return CollateNoCase932(a, b); }

bool AnsiToUtf8(const std::string& ansi, std::string& utf8) {
  return posix::Convert("UTF-8", "CP932", ansi, utf8);
}

bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) {
  return posix::Convert("CP932", "UTF-8", utf8, ansi);
}

}  // namespace plat
