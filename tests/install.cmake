# cmake --install into an empty prefix gives every program, runnable, and the README: run by ctest
# as cmake -DBUILD=<build folder> -DPREFIX=<empty folder to make> -P tests/install.cmake. The
# prefix is removed at the end.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(missing "")
foreach(file bin/vorix bin/vorix-db bin/vorix-plot share/doc/vorix/README.md
    share/doc/vorix/examples/capsule.deck)
  if(NOT EXISTS "${PREFIX}/${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()
foreach(program vorix vorix-db)
  execute_process(COMMAND "${PREFIX}/bin/${program}" --version
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^${program} [0-9]")
    list(APPEND missing "a working bin/${program} (--version: ${status}, ${out})")
  endif()
endforeach()
# vorix-plot is a script: it must be executable where it is installed.
execute_process(COMMAND test -x "${PREFIX}/bin/vorix-plot" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  list(APPEND missing "an executable bin/vorix-plot")
endif()
file(REMOVE_RECURSE "${PREFIX}")
if(missing)
  message(FATAL_ERROR "the install into an empty prefix lacks: ${missing}")
endif()
