// pak_key_file.h: what the publisher's key files need of each system's
// terminal: asking for an encrypted key's passphrase. Each system has its
// own (pak_key_file_posix.cpp, _win32.cpp); a key file itself is made new by
// plat::CreateNewFile (platform/host_files.h).
#pragma once

#include <string>

namespace paktool {

// Asks for a passphrase: prompt on standard error, the answer read from the
// terminal (Linux: /dev/tty; Windows: the console, its text taken as UTF-8,
// as openssl on Linux takes a typed passphrase) with echo off, up to the
// end of the line, and echo put back whatever happens. False, with why,
// when there is no terminal or it cannot be read; Interruption when the
// user interrupts (Ctrl-C).
bool AskPassphrase(const std::string& prompt, std::string& passphrase, std::string& why);

}  // namespace paktool
