// pak_key_file.h: what the publisher's key files need of each system:
// creating one, which is never put over a file that exists, and asking for
// an encrypted key's passphrase on the terminal. Each system has its own
// (pak_key_file_posix.cpp, _win32.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace paktool {

// Creates path (system form) for writing, failing when anything is there;
// a secret file only its owner may read (mode 0600 on Linux; on Windows the
// folder's permissions apply). Null with errno set on failure.
std::FILE* CreateNewFile(const std::string& path, bool secret);

// Asks for a passphrase: prompt on standard error, the answer read from the
// terminal (Linux: /dev/tty; Windows: the console, its text taken as UTF-8,
// as openssl on Linux takes a typed passphrase) with echo off, up to the
// end of the line, and echo put back whatever happens. False, with why,
// when there is no terminal or it cannot be read; Interruption when the
// user interrupts (Ctrl-C).
bool AskPassphrase(const std::string& prompt, std::string& passphrase, std::string& why);

}  // namespace paktool
