# What an installation holds, and the packages made of it with CPack
# (scripts/package makes them all; docs/packaging.md tells how).
#
# Linux, installed under CMAKE_INSTALL_PREFIX (/usr in the packages):
#   sbin/liaison-reg                      the store's command, for administrators
#   lib/liaison/liaison                   the launcher, which applications copy
#                                         beside their own program and link file
#   share/man/man1/liaison.1.gz, share/man/man8/liaison-reg.8.gz
#   share/doc/liaison/                    copyright, changelog.Debian.gz,
#                                         examples/liaison.ini
#   the folder of the machine's store (/etc/liaison, from
#   LIAISON_MACHINE_REGISTRY), empty: the store is made by its first change
#   and belongs to the administrator, never to the package.
# Windows (the zip): liaison.exe, a sample liaison.ini, README.txt and
# LISEZMOI.txt, side by side.

set(LIAISON_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# The Debian revision of the package (the version of the Debian packaging of
# one PROJECT_VERSION).
set(LIAISON_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package")

set(CPACK_PACKAGE_NAME liaison)
set(CPACK_PACKAGE_VENDOR "Liaison developers")
set(CPACK_PACKAGE_CONTACT "Liaison developers <liaison@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "launcher that makes sure an application gets a 1024x768 display")
set(CPACK_STRIP_FILES OFF)  # the Release build strips its programs itself
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME liaison-${PROJECT_VERSION}-win32)
  if(LIAISON_WINDOWS_ARCH STREQUAL "x86_64")
    set(CPACK_PACKAGE_FILE_NAME liaison-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The texts as Notepad writes them: UTF-8 without a byte order mark, CRLF
  # line ends.
  set(windows_texts ${CMAKE_BINARY_DIR}/package-texts)
  foreach(text liaison.ini README.txt LISEZMOI.txt)
    set(source ${LIAISON_PACKAGING_DIR}/windows/${text})
    if(text STREQUAL "liaison.ini")
      set(source ${LIAISON_PACKAGING_DIR}/liaison.ini)
    endif()
    configure_file(${source} ${windows_texts}/${text} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${windows_texts}/${text} DESTINATION .)
  endforeach()
  install(TARGETS liaison RUNTIME DESTINATION .)
  include(CPack)
  return()
endif()

# --- Linux ---------------------------------------------------------------------

cmake_path(GET LIAISON_MACHINE_REGISTRY PARENT_PATH liaison_store_folder)
set(liaison_doc share/doc/liaison)

install(TARGETS liaison-reg RUNTIME DESTINATION sbin)
install(TARGETS liaison RUNTIME DESTINATION lib/liaison)

# Manual pages and the changelog, compressed as Debian wants them: gzip -9
# without the name and time of the source, so that the same text gives the
# same bytes.
find_program(LIAISON_GZIP gzip REQUIRED)
set(package_files ${CMAKE_BINARY_DIR}/package-files)
set(compressed "")
foreach(pair "man/liaison.1;liaison.1" "man/liaison-reg.8;liaison-reg.8"
             "debian/changelog;changelog.Debian")
  list(GET pair 0 source)
  list(GET pair 1 name)
  # The version and the store's path in the texts are this build's.
  configure_file(${LIAISON_PACKAGING_DIR}/${source} ${package_files}/${name} @ONLY)
  add_custom_command(OUTPUT ${package_files}/${name}.gz
    COMMAND ${LIAISON_GZIP} -9n -c ${name} > ${name}.gz
    DEPENDS ${package_files}/${name}
    WORKING_DIRECTORY ${package_files}
    VERBATIM)
  list(APPEND compressed ${package_files}/${name}.gz)
endforeach()
add_custom_target(liaison_package_files ALL DEPENDS ${compressed})

install(FILES ${package_files}/liaison.1.gz DESTINATION share/man/man1)
install(FILES ${package_files}/liaison-reg.8.gz DESTINATION share/man/man8)
install(FILES ${package_files}/changelog.Debian.gz ${LIAISON_PACKAGING_DIR}/debian/copyright
        DESTINATION ${liaison_doc})
install(FILES ${LIAISON_PACKAGING_DIR}/liaison.ini DESTINATION ${liaison_doc}/examples)
# What lintian is told to pass over, and why (see the file).
install(FILES ${LIAISON_PACKAGING_DIR}/debian/liaison.lintian-overrides
        DESTINATION share/lintian/overrides RENAME liaison)
# The store's folder, writable by root alone: liaison-reg run by root makes
# the store in it (0644), the launcher run by any user reads it.
install(DIRECTORY DESTINATION ${liaison_store_folder}
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR "DEB;TGZ")
# The store's folder is an absolute destination: every package is staged with
# DESTDIR, so that the tree holds /usr and /etc alike (and nothing is written
# to the machine's own /etc).
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME liaison-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME liaison)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LIAISON_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# The libraries that the program links (the packages' build links them
# dynamically: scripts/package), and those it loads when the desktop calls
# for them: the Wayland client library on a Wayland desktop, libsystemd for
# GNOME's display service.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libwayland-client0, libsystemd0")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The long description, below the summary.
set(CPACK_PACKAGE_DESCRIPTION_FILE ${LIAISON_PACKAGING_DIR}/debian/description)
# The maintainer scripts name this build's store.
foreach(script postinst postrm)
  configure_file(${LIAISON_PACKAGING_DIR}/debian/${script}.in ${package_files}/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_files}/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
