# Wine and the mingw-w64 compilers for the programs that the tests run under
# wine, by processor: i686 (32-bit) or x86_64.
#
# Wine runs 32-bit programs through its 32-bit loader, a 32-bit Linux program
# (Debian's wine32:i386). A machine whose kernel runs no 32-bit code (some
# virtual machines and sandboxes) runs that loader through qemu's user-mode
# emulator (Debian's qemu-user, called by name: no binfmt_misc entry, nothing
# of the machine's settings changes); without qemu, the functions below give
# no wine for i686.

# Sets `out` to the wine loader that runs programs of `arch` on this
# machine, or to "" when there is none, and `out`_EMULATED to TRUE when that
# loader runs through qemu (several times slower than natively).
function(liaison_wine_for arch out)
  set(${out}_EMULATED FALSE PARENT_SCOPE)
  if(arch STREQUAL "i686")
    # Debian keeps the loaders in /usr/lib/wine (/usr/bin/wine is a script
    # that picks one).
    find_program(LIAISON_WINE_I686 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
    find_program(LIAISON_WINE_I686 NAMES wine)
    set(loader ${LIAISON_WINE_I686})
  elseif(arch STREQUAL "x86_64")
    find_program(LIAISON_WINE_X86_64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
    find_program(LIAISON_WINE_X86_64 NAMES wine)
    set(loader ${LIAISON_WINE_X86_64})
  else()
    message(FATAL_ERROR "no wine for programs of ${arch}")
  endif()
  set(${out} "" PARENT_SCOPE)
  if(NOT loader)
    return()
  endif()
  # The loader starts: this machine runs its kind of code.
  execute_process(COMMAND ${loader} --version RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${out} ${loader} PARENT_SCOPE)
    return()
  endif()
  # The configuration of a check program needs no wine.
  get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(arch STREQUAL "i686" AND NOT in_try_compile)
    liaison_wine_i686_through_qemu(${CMAKE_BINARY_DIR}/wine-qemu emulated)
    if(emulated)
      set(${out} ${emulated} PARENT_SCOPE)
      set(${out}_EMULATED TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Makes in `dir` a wine installation whose 32-bit loader runs through
# qemu-i386 and sets `out` to that loader (dir/lib/wine/wine), or to "" when
# qemu, Debian's wine for both kinds of programs or a C compiler for i386 is
# missing, or the loader does not start.
#
# Wine finds its other loader, the one that starts programs of the other
# kind, beside the file of the running loader (/proc/self/exe) under the name
# it was started with: here a script `wine` that runs a copy of the 32-bit
# loader through qemu, and a copy of the 64-bit loader, `wine64`, that runs
# natively; the 32-bit loader also starts itself once more at its start,
# through that script. The rest (libraries, data, wine server) are links to
# Debian's. The 32-bit loader gets the mapping fix of QemuFixedNoReplace.c.
function(liaison_wine_i686_through_qemu dir out)
  set(${out} "" PARENT_SCOPE)
  find_program(LIAISON_QEMU_I386 NAMES qemu-i386 qemu-i386-static)
  find_program(LIAISON_HOST_CC NAMES cc gcc clang)
  set(wine_bin /usr/lib/wine)
  set(i386_libc /lib/i386-linux-gnu/libc.so.6)
  if(NOT LIAISON_QEMU_I386 OR NOT LIAISON_HOST_CC OR NOT EXISTS ${wine_bin}/wine
     OR NOT EXISTS ${wine_bin}/wine64 OR NOT EXISTS ${i386_libc})
    return()
  endif()
  set(fix ${dir}/fixed-noreplace.so)
  set(fix_source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QemuFixedNoReplace.c)
  set(script
      "#!/bin/sh\n"
      "# Wine's 32-bit loader through qemu's user-mode emulator (made by cmake/Wine.cmake).\n"
      "exec '${LIAISON_QEMU_I386}' -E LD_PRELOAD='${fix}' -0 \"$0\" \\\n"
      "  '${dir}/lib/wine/wine-i386' \"$@\"\n")
  string(CONCAT script ${script})
  # Made once for each build folder (CMake reads the toolchain file several
  # times), again when this file or the fix changes.
  set(made FALSE)
  if(EXISTS ${dir}/lib/wine/wine AND EXISTS ${fix} AND ${fix} IS_NEWER_THAN ${fix_source})
    file(READ ${dir}/lib/wine/wine made_script)
    if(made_script STREQUAL script)
      set(made TRUE)
    endif()
  endif()
  if(NOT made)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir}/lib/wine ${dir}/share)
    # The loaders find their libraries and data from their own folder.
    file(CREATE_LINK /usr/lib/i386-linux-gnu ${dir}/lib/i386-linux-gnu SYMBOLIC)
    file(CREATE_LINK /usr/lib/x86_64-linux-gnu ${dir}/lib/x86_64-linux-gnu SYMBOLIC)
    file(CREATE_LINK /usr/share/wine ${dir}/share/wine SYMBOLIC)
    file(CREATE_LINK ${wine_bin}/wineserver ${dir}/lib/wine/wineserver SYMBOLIC)
    file(COPY ${wine_bin}/wine64 DESTINATION ${dir}/lib/wine)
    file(COPY ${wine_bin}/wine DESTINATION ${dir}/lib/wine/i386)
    file(RENAME ${dir}/lib/wine/i386/wine ${dir}/lib/wine/wine-i386)
    file(REMOVE_RECURSE ${dir}/lib/wine/i386)
    execute_process(
      COMMAND ${LIAISON_HOST_CC} -m32 -O2 -Wall -Wextra -Werror -fPIC -shared -nostdlib -o ${fix}
              ${fix_source} ${i386_libc}
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(STATUS "No wine for i686 through qemu: the mapping fix does not build: ${errors}")
      file(REMOVE_RECURSE ${dir})
      return()
    endif()
    file(WRITE ${dir}/wine "${script}")
    file(COPY ${dir}/wine DESTINATION ${dir}/lib/wine
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    file(REMOVE ${dir}/wine)
  endif()
  execute_process(COMMAND ${dir}/lib/wine/wine --version RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_QUIET)
  if(status EQUAL 0)
    set(${out} ${dir}/lib/wine/wine PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to the mingw-w64 C++ compiler for `arch` (the POSIX thread model
# first), or to "" when it is not installed.
function(liaison_mingw_cxx_for arch out)
  string(TOUPPER ${arch} upper)
  find_program(LIAISON_MINGW_CXX_${upper} NAMES ${arch}-w64-mingw32-g++-posix ${arch}-w64-mingw32-g++)
  if(LIAISON_MINGW_CXX_${upper})
    set(${out} ${LIAISON_MINGW_CXX_${upper}} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
