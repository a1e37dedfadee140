# Installs the build tree into a fresh prefix and checks that everything a
# desktop and a host program need is there, and that the installed program
# runs. Variables: BUILD_DIR, PREFIX, LIBDIR, BINDIR, DATADIR, MANDIR,
# INCLUDEDIR (the install folders, relative to the prefix).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE Result OUTPUT_QUIET)
if(Result)
  message(FATAL_ERROR "cmake --install failed: ${Result}")
endif()

foreach(File
    ${BINDIR}/tallix
    ${DATADIR}/applications/org.tallix.Tallix.desktop
    ${DATADIR}/icons/hicolor/scalable/apps/org.tallix.Tallix.svg
    ${DATADIR}/metainfo/org.tallix.Tallix.metainfo.xml
    ${MANDIR}/man1/tallix.1
    ${INCLUDEDIR}/tcompile/TCompile.h
    ${LIBDIR}/cmake/TCompile/TCompileConfig.cmake
    ${LIBDIR}/cmake/TCompile/TCompileConfigVersion.cmake
    ${LIBDIR}/pkgconfig/tcompile.pc)
  if(NOT EXISTS "${PREFIX}/${File}")
    message(FATAL_ERROR "not installed: ${File}")
  endif()
endforeach()

execute_process(
  COMMAND "${PREFIX}/${BINDIR}/tallix" -e 6*7
  OUTPUT_VARIABLE Output RESULT_VARIABLE Result)
if(NOT Result EQUAL 0 OR NOT Output STREQUAL "6*7=42\n")
  message(FATAL_ERROR "installed tallix -e 6*7 gave ${Result}: '${Output}'")
endif()
