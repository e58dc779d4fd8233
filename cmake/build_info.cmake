# Writes the header that tells the program its version and the revision it was built from. Run at every
# build (a checkout moves on without CMake running again); the file changes only when its text does, so an
# unchanged revision recompiles nothing.
#   -DSOURCE_DIR=… -DOUTPUT=… -DVERSION=…
set(revision "")
if(EXISTS "${SOURCE_DIR}/.git")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE failed)
    if(failed)
      set(revision "")
    endif()
  endif()
endif()
set(text "${VERSION}")
if(revision)
  string(APPEND text " (git ${revision})")
endif()
set(content "// Written by cmake/build_info.cmake at build time; not in the source tree.\n#pragma once\n\n#define DBC_VERSION_TEXT \"${text}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
