# Writes the source revision the build is made from into a header, and rewrites it only when it
# changed, so that nothing is recompiled when it did not: the commit's short hash, with ".dirty"
# when tracked files differ from that commit; "unknown" outside a git checkout or without git.
#
#   cmake -DSOURCE_DIR=DIR -DOUTPUT=FILE -P tools/revision.cmake
set(revision "unknown")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND hash MATCHES "^[0-9a-f]+$")
    set(revision ${hash})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} diff --quiet HEAD --
      RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
    if(dirty)
      string(APPEND revision ".dirty")
    endif()
  endif()
endif()
set(text "// Written by tools/revision.cmake at build time.\n#define VORIX_REVISION \"${revision}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
