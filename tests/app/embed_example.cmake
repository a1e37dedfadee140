# Builds the embedding example of the README against an installed copy of
# the formula compiler, once through its CMake package and once through
# pkg-config, and runs both. Variables: SOURCE_DIR, PREFIX, LIBDIR,
# WORK_DIR, GENERATOR, CXX, FLAGS (extra compile and link flags, as the
# library was built with them).
file(REMOVE_RECURSE "${WORK_DIR}")
file(READ "${SOURCE_DIR}/expected_output.txt" Expected)

function(run_checked What)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE Result
    OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  if(Result)
    message(FATAL_ERROR "${What} failed (${Result}):\n${Output}")
  endif()
endfunction()

function(expect_output Program)
  execute_process(COMMAND "${Program}" RESULT_VARIABLE Result
    OUTPUT_VARIABLE Output)
  if(Result OR NOT Output STREQUAL Expected)
    message(FATAL_ERROR "${Program} gave ${Result}:\n${Output}\n"
                        "expected:\n${Expected}")
  endif()
endfunction()

# The CMake package.
run_checked("configure" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}"
  -B "${WORK_DIR}/cmake" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run_checked("build" "${CMAKE_COMMAND}" --build "${WORK_DIR}/cmake")
expect_output("${WORK_DIR}/cmake/embed")

# The pkg-config file.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not installed: its check is left out")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs tcompile
  OUTPUT_VARIABLE PkgFlags RESULT_VARIABLE Result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(Result)
  message(FATAL_ERROR "pkg-config does not know tcompile")
endif()
separate_arguments(PkgFlags UNIX_COMMAND "${PkgFlags}")
separate_arguments(ExtraFlags UNIX_COMMAND "${FLAGS}")
file(MAKE_DIRECTORY "${WORK_DIR}/pkg-config")
run_checked("pkg-config build" "${CXX}" -std=c++20 ${ExtraFlags}
  "${SOURCE_DIR}/main.cpp" -o "${WORK_DIR}/pkg-config/embed" ${PkgFlags})
expect_output("${WORK_DIR}/pkg-config/embed")
