# pak-docs.cmake: cmake -DPAK=pak -DMANUAL=pak.1 -DCOMPLETION=FILE -P ...
# Runs the tool's hidden words that print its manual page and its bash
# completion (tools/pak/pak_manual.h) and keeps what they print.
# The page's date is SOURCE_DATE_EPOCH's (a release sets it to its commit's
# time), else that of the commit built, so that the same sources give the
# same page and it always has a date.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -c safe.directory=* -C "${CMAKE_CURRENT_LIST_DIR}/.." log -1 --format=%ct
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()
get_filename_component(dir "${MANUAL}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
foreach(pair "--generate-man-page=${MANUAL}" "--generate-bash-completion=${COMPLETION}")
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${pair}")
  execute_process(COMMAND "${PAK}" "${CMAKE_MATCH_1}" OUTPUT_FILE "${CMAKE_MATCH_2}.new"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${CMAKE_MATCH_2}.new")
    message(FATAL_ERROR "${PAK} ${CMAKE_MATCH_1} failed: ${status}")
  endif()
  file(RENAME "${CMAKE_MATCH_2}.new" "${CMAKE_MATCH_2}")
endforeach()
