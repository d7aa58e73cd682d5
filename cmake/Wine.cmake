# Wine and the mingw-w64 compilers for the programs that the tests run under
# wine, by processor: i686 (32-bit) or x86_64.
#
# Wine runs 32-bit programs through its 32-bit loader, a 32-bit Linux program
# (Debian's wine32:i386). A machine whose kernel runs no 32-bit code (some
# virtual machines and sandboxes) has wine without it: the functions below
# then give no wine for i686.

# Sets `out` to the wine loader that runs programs of `arch` on this
# machine, or to "" when there is none.
function(liaison_wine_for arch out)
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

# Sets `out` to i686 or x86_64, the processor of the Windows program `exe`
# (the machine field of its PE header), or to "" when it is neither.
function(liaison_pe_arch exe out)
  set(${out} "" PARENT_SCOPE)
  file(READ ${exe} dos_header LIMIT 64 HEX)
  # e_lfanew, little-endian, at offset 0x3C.
  string(SUBSTRING "${dos_header}" 120 8 lfanew)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" lfanew "${lfanew}")
  math(EXPR offset "0x${lfanew} + 4")
  file(READ ${exe} machine OFFSET ${offset} LIMIT 2 HEX)
  if(machine STREQUAL "4c01")
    set(${out} i686 PARENT_SCOPE)
  elseif(machine STREQUAL "6486")
    set(${out} x86_64 PARENT_SCOPE)
  endif()
endfunction()
