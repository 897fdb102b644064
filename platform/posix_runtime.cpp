// posix_runtime.cpp: the POSIX side of the platform layer's runtime: the
// last-error value, virtual memory, bounded formatting with the Windows
// runtime's size prefixes, and the message box that tests answer.
#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format_prefix.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace plat {

namespace posix {

namespace {

thread_local uint32_t tLastError = 0;

uint32_t ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kErrorAccessDenied;
    case EEXIST: return kErrorAlreadyExists;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOSPC: return 112;        // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    default: return 31;              // ERROR_GEN_FAILURE
  }
}


}  // namespace

void SetError(uint32_t code) { tLastError = code; }
void SetErrno() { tLastError = ErrorFromErrno(errno); }

}  // namespace posix

namespace {

MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}

// glibc reads the Windows runtime's size prefixes otherwise (I as a flag,
// %Lf as a long double, F as a conversion of its own) and would put the
// arguments out of step. Whether some conversion's prefixes are spelled
// otherwise for glibc (format_prefix.h); with out given, the format as glibc
// reads it, the rest kept as it is. Most formats need nothing: the first
// pass allocates nothing.
bool Respell(const char* format, std::string* out) {
  bool respelled = false;
  const auto copy = [out](const char* from, const char* to) {
    if (out != nullptr) out->append(from, to);
  };
  for (const char* p = format; *p != '\0';) {
    const char* start = p;
    if (*p++ != '%') {
      copy(start, p);
      continue;
    }
    if (*p == '%') {
      copy(start, ++p);
      continue;
    }
    while (*p != '\0' && std::strchr("#*-+0 .123456789", *p) != nullptr) ++p;
    copy(start, p);
    const SizePrefixes prefixes = ReadSizePrefixes(p);
    if (out != nullptr) *out += prefixes.glibc;
    respelled = respelled || prefixes.respelled;
    if (*p != '\0') {  // the conversion itself, '%' included
      copy(p, p + 1);
      ++p;
    }
  }
  return respelled;
}

}  // namespace

uint32_t LastError() { return posix::tLastError; }
void SetLastErrorCode(uint32_t code) { posix::SetError(code); }

// Zeroed memory that the release frees by its address alone, as VirtualFree
// does. It comes from the C library's heap rather than a mapping of its own:
// the lookup takes a directory block per candidate archive, and fresh pages
// cost a fault each (about 10 us apiece on our virtual machines: a 500 KB
// directory took 1.4 ms more than zlib alone needs to inflate it), while the
// heap hands the same pages back from one lookup to the next.
void* VirtualAllocate(std::size_t size) {
  if (size == 0) {
    posix::SetError(87);  // ERROR_INVALID_PARAMETER
    return nullptr;
  }
  void* block = std::calloc(size, 1);
  if (block == nullptr) posix::SetError(kErrorNotEnoughMemory);
  return block;
}

void VirtualRelease(void* address) { std::free(address); }

int FormatBounded(char* buffer, std::size_t size, const char* format, std::va_list args) {
  std::string rewritten;
  const char* fmt = format;
  if (Respell(format, nullptr)) {
    Respell(format, &rewritten);
    fmt = rewritten.c_str();
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return std::vsnprintf(buffer, size, fmt, args);
#pragma GCC diagnostic pop
}

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  MessageHandler handler = Handler();
  if (handler) return handler(text, caption, style);
  return (style & 0xF) == kMbAbortRetryIgnore ? kIdIgnore : kIdOk;
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  MessageHandler previous = Handler();
  Handler() = std::move(handler);
  return previous;
}

}  // namespace plat
