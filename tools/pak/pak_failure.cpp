// pak_failure.cpp: the tool's failure lines and their wording (pak_failure.h).
#include "tools/pak/pak_failure.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "text/exceptions.h"
#include "tools/pak/pak_cli.h"
#include "tools/pak/pak_names.h"

namespace paktool {

namespace {

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

void Fail(const std::string& message) { std::fprintf(stderr, "pak: %s\n", OneLine(message).c_str()); }

std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Interruption&) {
    throw;
  } catch (const ToolError& e) {
    return e.what();
  } catch (const KvErrorException& e) {
    return Shown(e.message.Text());
  } catch (const KvException&) {
    return "archive format not supported";
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace paktool
