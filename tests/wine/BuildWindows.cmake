# Brings the Windows program (liaison.exe) of the cross build in BINARY up to
# date for the wine tests (cmake -P). A folder without a build is configured
# first, for the mingw-w64 toolchain and the processor ARCH, with GENERATOR.
if(NOT EXISTS "${BINARY}/CMakeCache.txt")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
            "-DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64.cmake" "-DLIAISON_WINDOWS_ARCH=${ARCH}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The cross build of the Windows program in ${BINARY} could not be "
                        "configured: the wine tests need it (or configure with "
                        "-DLIAISON_WINE_TESTS=OFF to leave them out).")
  endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --target liaison
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The Windows program in ${BINARY} did not build: the wine tests need it.")
endif()
