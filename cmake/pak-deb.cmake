# pak-deb.cmake: run by cpack -G DEB once pak is staged under
# CPACK_TEMPORARY_DIRECTORY (CPACK_PRE_BUILD_SCRIPTS). It makes of the
# installed files what Debian asks of a package: the program stripped of
# the compiler's notes too (as dh_strip does), the manual page compressed,
# usr/share/doc/pak/changelog.Debian.gz for the package's version, and
# lintian's overrides (cmake/pak.lintian-overrides). The compressed files
# are gzip -9n (no name, no time) and the changelog is dated
# SOURCE_DATE_EPOCH when set, so that the same sources give the same package.
if(CPACK_PAK_STATIC_RUNTIME)
  message(FATAL_ERROR "the Debian package is made from a build on Debian's own libraries "
                      "(preset release-deb); this one has them linked in (KV_STATIC_RUNTIME)")
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/pak")
  message(FATAL_ERROR "pak-deb.cmake: no staged pak in ${root}")
endif()

function(kv_gzip file)
  execute_process(COMMAND "${CPACK_PAK_GZIP}" -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endfunction()

execute_process(COMMAND "${CPACK_PAK_STRIP}" --remove-section=.comment --remove-section=.note
                        "${root}/bin/pak" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "strip ${root}/bin/pak failed: ${status}")
endif()

file(GLOB pages "${root}/share/man/man*/*.[0-9]")
foreach(page ${pages})
  kv_gzip("${page}")
endforeach()

# One entry: this package, made from the release of this version.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog "${root}/share/doc/pak/changelog.Debian")
file(WRITE "${changelog}" "pak (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * pak ${CPACK_PACKAGE_VERSION} as the updater's release ships it, built on
    Debian's own zlib, libcrypto and C++ runtime.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
kv_gzip("${changelog}")

file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_PAK_LINTIAN_OVERRIDES}" "${root}/share/lintian/overrides/pak")
