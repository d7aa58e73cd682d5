# Cross build of the Windows program with mingw-w64 (POSIX thread model), for
# example
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-windows
#
# The program is a 32-bit (i686) one by default: installers and deployment
# tools, mostly 32-bit themselves, write the machine-wide values into the
# registry's 32-bit view, and Windows gives a 32-bit program without a
# requested execution level the per-user VirtualStore for what a standard user
# may not write. -DLIAISON_WINDOWS_ARCH=x86_64 builds a 64-bit program, which
# opens the same 32-bit view of the registry.
#
# Every program is linked statically against the compiler's runtime, so that
# liaison.exe and the test programs need no DLL beyond those of Windows. When
# wine is installed, CTest runs the cross-built tests under it, each build
# folder with its own wine prefix.

if(NOT DEFINED LIAISON_WINDOWS_ARCH)
  set(LIAISON_WINDOWS_ARCH i686)
endif()
set(LIAISON_WINDOWS_ARCH ${LIAISON_WINDOWS_ARCH} CACHE STRING "i686 (the shipped program) or x86_64")
set_property(CACHE LIAISON_WINDOWS_ARCH PROPERTY STRINGS i686 x86_64)
if(NOT LIAISON_WINDOWS_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "LIAISON_WINDOWS_ARCH is i686 or x86_64, not ${LIAISON_WINDOWS_ARCH}")
endif()
# The check programs of try_compile use the same compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LIAISON_WINDOWS_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${LIAISON_WINDOWS_ARCH})

set(LIAISON_MINGW_TRIPLET ${LIAISON_WINDOWS_ARCH}-w64-mingw32)

# The POSIX thread model first: its C++ runtime has std::thread and
# std::mutex, which GoogleTest and the standard library's users expect.
find_program(CMAKE_C_COMPILER NAMES ${LIAISON_MINGW_TRIPLET}-gcc-posix ${LIAISON_MINGW_TRIPLET}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LIAISON_MINGW_TRIPLET}-g++-posix
                                      ${LIAISON_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${LIAISON_MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${LIAISON_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A small program: code optimised for size, each function and datum in a
# section of its own, and the linker drops the sections that nothing uses.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a release build")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a release build")
# No libgcc, libstdc++ or libwinpthread DLL beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
# Release programs without their symbol tables.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# Run the cross-built programs (tests, test discovery) under wine, when wine
# runs programs of this kind on this machine.
include(${CMAKE_CURRENT_LIST_DIR}/Wine.cmake)
liaison_wine_for(${LIAISON_WINDOWS_ARCH} LIAISON_WINE)
if(LIAISON_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      # no offer to install wine's .NET and HTML engines when the prefix is made
      WINEDLLOVERRIDES=mscoree,mshtml= ${LIAISON_WINE})
  # Each start of wine costs seconds: list the tests of a GoogleTest program
  # when CTest runs it rather than at every build.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
