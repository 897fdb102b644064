# pak's copyright file (share/doc/pak/copyright), in Debian's
# machine-readable format: the project's own code, and in a build with
# KV_STATIC_RUNTIME what the link put into bin/pak beside it (zlib,
# OpenSSL's libcrypto, GCC's C++ runtime) with the licence of each. A build
# on the system's own libraries holds only the project's code; the package
# then names those libraries in Depends and their packages carry their
# licences.
#
# The project's own licence is a setting: KV_PAK_LICENSE is its short name,
# KV_PAK_LICENSE_FILE a file with its text. Until the authors choose one,
# the file says that no licence is granted.
# The year of SOURCE_DATE_EPOCH (the release's commit) when it is set.
string(TIMESTAMP kv_year "%Y" UTC)
set(KV_PAK_COPYRIGHT "${kv_year} Data Updater maintainers" CACHE STRING
    "Years and holders of the copyright of pak's own code, as the copyright file states them")
set(KV_PAK_LICENSE "all-rights-reserved" CACHE STRING
    "Short name of the licence of pak's own code in the copyright file")
set(KV_PAK_LICENSE_FILE "" CACHE FILEPATH
    "Text of the licence of pak's own code (empty: no licence is granted)")

# kv_dep5_text(OUT TEXT): TEXT as the continuation lines of a field: each
# line indented by one space, an empty line as " .".
function(kv_dep5_text out text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# kv_header_copyright(OUT HEADER REGEX FALLBACK): the copyright line a
# library's header states (years and holder), or FALLBACK.
function(kv_header_copyright out header regex fallback)
  set(line "")
  if(EXISTS "${header}")
    file(STRINGS "${header}" line REGEX "${regex}" LIMIT_COUNT 1)
  endif()
  if(line MATCHES "${regex}")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "${fallback}" PARENT_SCOPE)
  endif()
endfunction()

# kv_pak_copyright(FILE): writes the copyright file.
function(kv_pak_copyright file)
  if(KV_PAK_LICENSE_FILE)
    file(READ "${KV_PAK_LICENSE_FILE}" own)
  else()
    set(own "No licence has been granted for pak's own code yet: all rights are reserved
by its authors.")
  endif()
  kv_dep5_text(own "${own}")
  set(text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: pak
Upstream-Contact: ${KV_PACKAGE_MAINTAINER}

Files: *
Copyright: ${KV_PAK_COPYRIGHT}
License: ${KV_PAK_LICENSE}
")
  if(KV_STATIC_RUNTIME)
    kv_header_copyright(zlib "${ZLIB_INCLUDE_DIRS}/zlib.h"
                        "Copyright \\(C\\) ([0-9-]+ Jean-loup Gailly and Mark Adler)"
                        "Jean-loup Gailly and Mark Adler")
    kv_header_copyright(openssl "${OPENSSL_INCLUDE_DIR}/openssl/crypto.h"
                        "Copyright ([0-9-]+ The OpenSSL Project Authors)"
                        "The OpenSSL Project Authors")
    string(APPEND text "
Files: bin/pak
Copyright: ${KV_PAK_COPYRIGHT}
 ${zlib}
 ${openssl}
 Free Software Foundation, Inc.
License: ${KV_PAK_LICENSE} and Zlib and Apache-2.0 and GPL-3+ with GCC-exception-3.1
Comment: This pak has zlib, OpenSSL's libcrypto and GCC's C++ runtime
 linked in, as Debian's packages of them build them. licenses/ beside this
 file holds their Debian copyright files (zlib.txt, openssl.txt,
 gcc-runtime.txt) and the full texts of the Apache License 2.0 and the GNU
 GPL version 3 they refer to.
")
  endif()
  string(APPEND text "
License: ${KV_PAK_LICENSE}
${own}
")
  if(KV_STATIC_RUNTIME)
    string(APPEND text [[

License: Zlib
 This software is provided 'as-is', without any express or implied
 warranty.  In no event will the authors be held liable for any damages
 arising from the use of this software.
 .
 Permission is granted to anyone to use this software for any purpose,
 including commercial applications, and to alter it and redistribute it
 freely, subject to the following restrictions:
 .
 1. The origin of this software must not be misrepresented; you must not
    claim that you wrote the original software. If you use this software
    in a product, an acknowledgment in the product documentation would be
    appreciated but is not required.
 2. Altered source versions must be plainly marked as such, and must not be
    misrepresented as being the original software.
 3. This notice may not be removed or altered from any source distribution.

License: Apache-2.0
 Licensed under the Apache License 2.0 (the "License").  You may not use
 this file except in compliance with the License.  You can obtain a copy
 in licenses/Apache-2.0.txt beside this file or at
 https://www.openssl.org/source/license.html
 .
 On Debian systems, the complete text of the Apache 2.0 License can be
 found in /usr/share/common-licenses/Apache-2.0.

License: GPL-3+ with GCC-exception-3.1
 The GCC runtime libraries are free software; you can redistribute them
 and/or modify them under the terms of the GNU General Public License as
 published by the Free Software Foundation; either version 3, or (at your
 option) any later version, with the GCC Runtime Library Exception,
 version 3.1, which allows a program compiled with GCC to carry these
 libraries under terms of its own choice.
 .
 The exception's text is in licenses/gcc-runtime.txt beside this file, the
 GNU General Public License version 3 in licenses/GPL-3.txt; on Debian
 systems it can also be found in /usr/share/common-licenses/GPL-3.
]])
  endif()
  # Written anew only when it changes, so that no build redoes the package.
  file(WRITE "${file}.new" "${text}")
  file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.new")
endfunction()
