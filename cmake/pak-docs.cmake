# pak-docs.cmake: cmake -DPAK=pak -DMANUAL=pak.1 -DCOMPLETION=FILE -P ...
# Runs the tool's hidden words that print its manual page and its bash
# completion (tools/pak/pak_manual.h) and keeps what they print.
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
