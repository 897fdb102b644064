# pak installed as Linux tools are: cmake --install puts the program in
# bin/, its manual page in share/man/man1/, its bash completion in
# share/bash-completion/completions/ and the publisher's guide and the
# copyright file in share/doc/pak/; cpack -G DEB makes a Debian package of
# the same (cmake/pak-deb.cmake adds what Debian asks of a package). The page
# and the completion are written at build time by the tool itself from its
# command table (tools/pak/pak_manual.cpp), so they never disagree with
# pak help. A build whose programs cannot run here (Windows, qemu) has none
# of this.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
include(GNUInstallDirs)

set(KV_PAK_MANUAL ${CMAKE_BINARY_DIR}/share/pak.1)
set(KV_PAK_COMPLETION ${CMAKE_BINARY_DIR}/share/pak.bash-completion)
add_custom_command(OUTPUT ${KV_PAK_MANUAL} ${KV_PAK_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DPAK=$<TARGET_FILE:pak> -DMANUAL=${KV_PAK_MANUAL}
          -DCOMPLETION=${KV_PAK_COMPLETION} -P ${PROJECT_SOURCE_DIR}/cmake/pak-docs.cmake
  DEPENDS pak ${PROJECT_SOURCE_DIR}/cmake/pak-docs.cmake
  COMMENT "Writing pak's manual page and bash completion from its command table"
  VERBATIM)
add_custom_target(pak_docs ALL DEPENDS ${KV_PAK_MANUAL} ${KV_PAK_COMPLETION})

install(TARGETS pak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KV_PAK_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KV_PAK_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME pak)
set(KV_PAK_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/pak)
install(FILES ${PROJECT_SOURCE_DIR}/docs/publisher-guide.md DESTINATION ${KV_PAK_DOCDIR})

# Who answers for the package: the Maintainer of the .deb, the signature of
# its changelog, the contact of the copyright file.
set(KV_PACKAGE_MAINTAINER "Data Updater maintainers <maintainers@updater.invalid>" CACHE STRING
    "Maintainer of the pak package, as Name <address>")
if(NOT KV_PACKAGE_MAINTAINER MATCHES "^[^<>@\n]*[^ <>@\n] <[^<>@ \n]+@[^<>@ \n]+\\.[^<>@ \n]+>$")
  message(FATAL_ERROR "KV_PACKAGE_MAINTAINER must be a name and an address, as "
                      "\"Jane Doe <jane@example.org>\", not '${KV_PACKAGE_MAINTAINER}'")
endif()

include(${PROJECT_SOURCE_DIR}/cmake/pak-copyright.cmake)
kv_pak_copyright(${CMAKE_BINARY_DIR}/share/copyright)
install(FILES ${CMAKE_BINARY_DIR}/share/copyright DESTINATION ${KV_PAK_DOCDIR})

# What a static build links in carries its licence: the texts of the Debian
# packages the libraries come from, as this machine has them, and the full
# texts of the licences they refer to.
if(KV_STATIC_RUNTIME)
  set(KV_PAK_LICENSES
      "zlib.txt=/usr/share/doc/zlib1g/copyright"
      "openssl.txt=/usr/share/doc/libssl-dev/copyright"
      "Apache-2.0.txt=/usr/share/common-licenses/Apache-2.0"
      "gcc-runtime.txt=/usr/share/doc/libstdc++6/copyright"
      "GPL-3.txt=/usr/share/common-licenses/GPL-3")
  foreach(item ${KV_PAK_LICENSES})
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${item}")
    if(NOT EXISTS "${CMAKE_MATCH_2}")
      message(FATAL_ERROR "the licence text ${CMAKE_MATCH_2} is missing (its package's documentation)")
    endif()
    install(FILES "${CMAKE_MATCH_2}" DESTINATION ${KV_PAK_DOCDIR}/licenses RENAME "${CMAKE_MATCH_1}")
  endforeach()
endif()

# The Debian package, made from a build on Debian's own libraries (the
# release-deb preset): security updates of zlib and libcrypto then reach pak
# too, and Depends says which it needs.
set(KV_DEB_REVISION "1" CACHE STRING "Debian revision of the pak package: pak_VERSION-REVISION")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pak)
set(CPACK_PACKAGE_VERSION ${KV_PAK_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KV_DEB_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes and checks the .pak archives of an update")
# Below the summary, lines of at most 80 columns, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION "pak creates, lists, tests and extracts the .pak archives an update ships,
makes a publisher's signing keys, signs an update folder and checks it as
the updater will see it. The publisher's guide in /usr/share/doc/pak tells
how.")
set(CPACK_PACKAGE_CONTACT "${KV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from what the program calls of each library (dpkg-shlibdeps):
# libc6, libssl3, zlib1g and GCC's runtime, each at the version whose
# symbols pak uses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Written into the staged package (cmake/pak-deb.cmake): the changelog, the
# manual page compressed, the program without .comment (as dh_strip leaves
# Debian's own) and lintian's overrides.
find_program(KV_GZIP gzip REQUIRED)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/pak-deb.cmake)
set(CPACK_PAK_GZIP ${KV_GZIP})
set(CPACK_PAK_STRIP ${CMAKE_STRIP})
set(CPACK_PAK_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/pak.lintian-overrides)
set(CPACK_PAK_STATIC_RUNTIME ${KV_STATIC_RUNTIME})
include(CPack)
