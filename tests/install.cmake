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
foreach(file bin/vorix bin/vorix-db bin/vorix-plot bin/vorix-export share/doc/vorix/README.md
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
# vorix-plot and vorix-export are scripts: they must be executable where they are installed.
foreach(script vorix-plot vorix-export)
  execute_process(COMMAND test -x "${PREFIX}/bin/${script}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND missing "an executable bin/${script}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
if(missing)
  message(FATAL_ERROR "the install into an empty prefix lacks: ${missing}")
endif()
