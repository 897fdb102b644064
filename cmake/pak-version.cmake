# pak's version: what pak --version prints, the manual page's and the
# package's version, and pak.exe's version resource. scripts/release.sh sets
# it to the release's version.
set(KV_PAK_VERSION "1.1.0" CACHE STRING "pak's version: one to four numbers of 0 to 65535, as 1.2.3")
if(NOT KV_PAK_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "KV_PAK_VERSION must be one to four numbers such as 1.2.3, not '${KV_PAK_VERSION}'")
endif()
string(REPLACE "." ";" kv_pak_version_parts "${KV_PAK_VERSION}")
foreach(part ${kv_pak_version_parts})
  if(part GREATER 65535)
    message(FATAL_ERROR "KV_PAK_VERSION: each number is at most 65535, not ${part}")
  endif()
endforeach()
if(WIN32)
  enable_language(RC)
endif()

# kv_pak_version(TARGET): builds the version into TARGET; on Windows with
# its version resource (pak.rc beside the including file).
function(kv_pak_version target)
  target_compile_definitions(${target} PRIVATE PAK_VERSION="${KV_PAK_VERSION}")
  if(NOT WIN32)
    return()
  endif()
  set(numbers ${kv_pak_version_parts})
  list(LENGTH numbers n)
  while(n LESS 4)
    list(APPEND numbers 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(JOIN numbers "," PAK_VERSION_NUMBERS)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/pak_version.h)
  file(CONFIGURE OUTPUT ${header} CONTENT [[
// Written by the build from KV_PAK_VERSION; do not edit.
#define PAK_VERSION_TEXT "@KV_PAK_VERSION@"
#define PAK_VERSION_NUMBERS @PAK_VERSION_NUMBERS@
]] @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/pak.rc PROPERTIES OBJECT_DEPENDS ${header})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/pak.rc)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
