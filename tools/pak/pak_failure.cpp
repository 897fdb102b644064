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

// Turns text into one line: each CR or LF becomes a space, then trailing spaces are cut, so
// "bad\r\n" gives "bad".
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// True when text starts with head and ends with tail and the two do not overlap; only then is
// middle set to what lies between them.
bool Affixed(const std::string& text, const std::string& head, const std::string& tail, std::string& middle) {
  if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  middle = text.substr(head.size(), text.size() - head.size() - tail.size());
  return true;
}

// The archive layer speaks to the updater's users in Japanese; the tool
// tells the same failures in its own language.
std::string InToolLanguage(const std::string& ansi) {
  std::string path;
  // Whole messages are matched before the forms that carry a path, and anything unmatched is shown
  // as it came.
  if (ansi == "データ解凍に失敗しました。") return "the compressed data is damaged (zlib cannot inflate it)";
  if (ansi == "アーカイブが壊れています。") return "broken archive";
  if (Affixed(ansi, "アーカイブ ", " が壊れています。", path)) return "broken archive " + Shown(path);
  if (Affixed(ansi, "ファイル ", " が開けませんでした。", path)) return "cannot open " + Shown(path);
  return Shown(ansi);
}

}  // namespace

// OneLine keeps each failure on a single stderr line, even when an archive-layer message carries
// line breaks.
void Fail(const std::string& message) { std::fprintf(stderr, "pak: %s\n", OneLine(message).c_str()); }

std::string FailureText(const std::exception_ptr& failure) {
  try {
    // Rethrowing lets the order of the catches pick the wording: an Interruption passes on
    // untouched, and the narrower types are tried before std::exception and the catch-all.
    std::rethrow_exception(failure);
  } catch (const Interruption&) {
    throw;
  } catch (const ToolError& e) {
    return e.what();
  } catch (const KvErrorException& e) {
    return InToolLanguage(e.message.Text());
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
