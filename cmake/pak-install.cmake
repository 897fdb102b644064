# pak installed as Linux tools are: cmake --install puts the program in
# bin/, its manual page in share/man/man1/, its bash completion in
# share/bash-completion/completions/ and the publisher's guide in
# share/doc/pak/; cpack -G DEB makes a Debian package of the same. The page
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

# What a static build links in carries its licence: the texts of the Debian
# packages the libraries come from, as this machine has them.
if(KV_STATIC_RUNTIME)
  set(KV_PAK_LICENSES
      "zlib.txt=/usr/share/doc/zlib1g/copyright"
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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pak)
set(CPACK_PACKAGE_VERSION ${KV_PAK_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes and checks the .pak archives of an update")
set(CPACK_PACKAGE_DESCRIPTION
    "pak creates, lists, tests and extracts the .pak archives an update ships, and checks an update folder as the updater will see it.")
set(CPACK_PACKAGE_CONTACT "Data Updater maintainers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The C library's version from what the program calls (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
