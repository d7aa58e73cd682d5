# The X, font and toolkit libraries of the Linux program, as one link target
# per need:
#   liaison_xlib   Xlib and XRandR (the display layer)
#   liaison_gui    FLTK and everything it draws with (the window layer)
# With LIAISON_STATIC_LIBRARIES (the default where the static libraries are
# installed) they are linked into the program: it then loads only the C
# library at start, which is most of its start-up time otherwise.
option(LIAISON_STATIC_LIBRARIES "Link the X, font and toolkit libraries statically" ON)

find_package(X11 REQUIRED)
if(NOT X11_Xrandr_FOUND)
  message(FATAL_ERROR "libXrandr (Debian libxrandr-dev) is needed for the X11 layer")
endif()
find_path(FLTK_HEADERS FL/Fl.H REQUIRED)

set(_liaison_static ${LIAISON_STATIC_LIBRARIES})
# A sanitizer build links them dynamically, whatever the option says: the
# sanitizers' runtime then stands alone for the C++ runtime's allocation
# functions, and the leak suppressions name the toolkit libraries by their
# shared objects.
if(LIAISON_SANITIZE)
  set(_liaison_static OFF)
endif()

# Sets `out` to the static archives of the pkg-config modules given after it
# and of everything they use, in the order that pkg-config gives for a static
# link (each library before those it uses), with the C library's own parts
# (threads, maths) as plain names; or to "" when pkg-config does not know a
# module or an archive is not installed.
function(_liaison_static_archives out)
  set(${out} "" PARENT_SCOPE)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs ${ARGN}
                  OUTPUT_VARIABLE flags RESULT_VARIABLE status ERROR_VARIABLE errors
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(STATUS "pkg-config --static --libs ${ARGN} failed (${errors}): the X and toolkit "
                   "libraries are linked dynamically")
    return()
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(folders "")
  set(names "")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-L(.+)$")
      list(APPEND folders ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-l(.+)$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  # Each library once, at its last place, which is still after every library
  # that uses it.
  list(REVERSE names)
  list(REMOVE_DUPLICATES names)
  list(REVERSE names)
  set(archives "")
  foreach(name IN LISTS names)
    if(name MATCHES "^(c|m|pthread|dl|rt)$")
      list(APPEND archives ${name})
      continue()
    endif()
    find_library(LIAISON_STATIC_${name} NAMES lib${name}.a HINTS ${folders})
    if(NOT LIAISON_STATIC_${name})
      message(STATUS "lib${name}.a not found: the X and toolkit libraries are linked dynamically")
      return()
    endif()
    list(APPEND archives ${LIAISON_STATIC_${name}})
  endforeach()
  set(${out} ${archives} PARENT_SCOPE)
endfunction()

# Sets `out` to FLTK's static archive and those of everything it uses, as
# above. FLTK has no pkg-config description: fltk-config names its archive and
# the libraries it uses, whose modules (their names in lower case) pkg-config
# completes and orders.
function(_liaison_fltk_archives out)
  set(${out} "" PARENT_SCOPE)
  find_program(LIAISON_FLTK_CONFIG fltk-config)
  if(NOT LIAISON_FLTK_CONFIG)
    return()
  endif()
  execute_process(COMMAND ${LIAISON_FLTK_CONFIG} --ldstaticflags OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(archive "")
  set(modules "")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "/libfltk\\.a$")
      set(archive ${flag})
    elseif(flag MATCHES "^-l(.+)$")
      string(TOLOWER ${CMAKE_MATCH_1} module)
      if(NOT module MATCHES "^(c|m|pthread|dl|rt)$")
        list(APPEND modules ${module})
      endif()
    endif()
  endforeach()
  if(NOT archive OR NOT EXISTS ${archive})
    message(STATUS "fltk-config names no static FLTK library")
    return()
  endif()
  _liaison_static_archives(uses ${modules})
  if(uses)
    set(${out} ${archive} ${uses} PARENT_SCOPE)
  endif()
endfunction()

if(_liaison_static)
  find_package(PkgConfig REQUIRED)
  # The display layer: Xlib, its XCB side and XRandR over both.
  _liaison_static_archives(_liaison_xlib_archives xrandr x11-xcb xcb-randr)
  _liaison_fltk_archives(_liaison_gui_archives)
  if(NOT _liaison_xlib_archives OR NOT _liaison_gui_archives)
    message(STATUS "The X and toolkit libraries are linked dynamically")
    set(_liaison_static OFF)
  endif()
endif()

add_library(liaison_xlib INTERFACE)
add_library(liaison_gui INTERFACE)
target_include_directories(liaison_xlib SYSTEM INTERFACE ${X11_INCLUDE_DIR}
                           ${X11_Xrandr_INCLUDE_PATH})
target_include_directories(liaison_gui SYSTEM INTERFACE ${FLTK_HEADERS} ${X11_INCLUDE_DIR})
if(_liaison_static)
  target_link_libraries(liaison_xlib INTERFACE ${_liaison_xlib_archives})
  target_link_libraries(liaison_gui INTERFACE ${_liaison_gui_archives})
else()
  find_library(LIAISON_FLTK_LIBRARY NAMES fltk REQUIRED)
  find_package(Fontconfig REQUIRED)
  find_library(LIAISON_X11_XCB_LIBRARY NAMES X11-xcb REQUIRED)
  find_library(LIAISON_XCB_RANDR_LIBRARY NAMES xcb-randr REQUIRED)
  target_link_libraries(liaison_xlib INTERFACE ${X11_Xrandr_LIB} ${LIAISON_X11_XCB_LIBRARY}
                        ${X11_X11_LIB} ${LIAISON_XCB_RANDR_LIBRARY} ${X11_xcb_LIB})
  target_link_libraries(liaison_gui INTERFACE ${LIAISON_FLTK_LIBRARY} Fontconfig::Fontconfig
                        ${X11_X11_LIB})
endif()
# Whether the program links statically after all (src/app adds the C++ runtime).
set(LIAISON_LINKS_STATICALLY ${_liaison_static})
