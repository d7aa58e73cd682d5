# The program's reports in the user's language. English is written in the
# code (Tr() and N_(), platform/Messages.h); po/LANGUAGE.po holds each
# language's translations, the one source of both programs' catalogues:
#
# - Linux: msgfmt compiles each into LANGUAGE/LC_MESSAGES/liaison.mo under
#   the build folder's "locale", where the programs in the build folder find
#   them (platform/posix/Catalogue.cpp), and the install puts them under
#   share/locale.
# - Windows: po/po2rc.py makes the program's string tables from them
#   (liaison_message_tables() below).
#
# The target liaison-pot makes the template po/liaison.pot of the build
# folder from the sources (xgettext, at build time on Linux), liaison-update-po
# merges it into po/*.po, and the test translations_complete_LANGUAGE checks
# that every message of it has a translation.

include(GNUInstallDirs)

file(GLOB liaison_po_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
set(LIAISON_LANGUAGES "")
foreach(po ${liaison_po_files})
  get_filename_component(language ${po} NAME_WE)
  list(APPEND LIAISON_LANGUAGES ${language})
endforeach()
# For the program: the languages that it may find a catalogue of.
list(JOIN LIAISON_LANGUAGES " " LIAISON_LANGUAGES_TEXT)

find_package(Python3 COMPONENTS Interpreter)

# liaison_message_tables(TARGET LIBRARY): the Windows string tables of the
# catalogues as a resource of TARGET, and the list of messages that its code
# looks them up with (MessageNumbers.inc, for platform/win32/Language.cpp,
# which the library LIBRARY compiles).
function(liaison_message_tables target library)
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "The Windows program's string tables are made by po/po2rc.py: "
                        "install Python 3 (Debian: python3)")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/Messages.rc)
  set(inc ${CMAKE_CURRENT_BINARY_DIR}/MessageNumbers.inc)
  # The Windows program's messages: those of the launcher's logic and of the
  # Windows layer (the tables hold nothing of the Linux layers).
  set(folders src/startup src/display src/settings src/wizard src/platform/win32)
  set(sources "")
  foreach(folder ${folders})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
         ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${found})
  endforeach()
  list(TRANSFORM folders PREPEND ${PROJECT_SOURCE_DIR}/)
  add_custom_command(OUTPUT ${rc} ${inc}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/po/po2rc.py ${rc} ${inc}
            --sources ${folders} --catalogues ${liaison_po_files}
    DEPENDS ${PROJECT_SOURCE_DIR}/po/po2rc.py ${PROJECT_SOURCE_DIR}/po/pofile.py ${liaison_po_files}
            ${sources}
    COMMENT "String tables of the catalogues"
    VERBATIM)
  add_custom_target(liaison_message_numbers DEPENDS ${inc})
  add_dependencies(${library} liaison_message_numbers)
  target_include_directories(${library} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  target_sources(${target} PRIVATE ${rc})
endfunction()

if(WIN32)
  return()
endif()

option(LIAISON_NLS "Build the Linux programs' catalogues of French reports (needs gettext's tools)" ON)
if(NOT LIAISON_NLS)
  return()
endif()

find_program(LIAISON_MSGFMT msgfmt)
find_program(LIAISON_XGETTEXT xgettext)
if(NOT LIAISON_MSGFMT OR NOT LIAISON_XGETTEXT)
  message(FATAL_ERROR "The catalogues of the reports are made with gettext's tools msgfmt and "
                      "xgettext: install them (Debian: gettext), or configure with -DLIAISON_NLS=OFF "
                      "for reports in English only")
endif()

set(LIAISON_LOCALE_BUILD_DIR ${CMAKE_BINARY_DIR}/locale)
set(liaison_mo_files "")
foreach(po ${liaison_po_files})
  get_filename_component(language ${po} NAME_WE)
  set(mo ${LIAISON_LOCALE_BUILD_DIR}/${language}/LC_MESSAGES/liaison.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LIAISON_LOCALE_BUILD_DIR}/${language}/LC_MESSAGES
    COMMAND ${LIAISON_MSGFMT} --check-format --check-header -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Catalogue ${language}/LC_MESSAGES/liaison.mo"
    VERBATIM)
  list(APPEND liaison_mo_files ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
add_custom_target(liaison_catalogues ALL DEPENDS ${liaison_mo_files})

# The template, from every source that may hold a message.
file(GLOB_RECURSE liaison_message_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
list(SORT liaison_message_sources)
# Named from the source folder, as the template's references say them.
list(TRANSFORM liaison_message_sources REPLACE "^${PROJECT_SOURCE_DIR}/" "" OUTPUT_VARIABLE
     liaison_message_names)
set(LIAISON_POT ${CMAKE_BINARY_DIR}/po/liaison.pot)
set(liaison_pot_list ${CMAKE_BINARY_DIR}/po/sources.txt)
string(REPLACE ";" "\n" liaison_source_lines "${liaison_message_names}")
file(WRITE ${liaison_pot_list}.in "${liaison_source_lines}\n")
configure_file(${liaison_pot_list}.in ${liaison_pot_list} COPYONLY)
add_custom_command(OUTPUT ${LIAISON_POT}
  COMMAND ${LIAISON_XGETTEXT} --language=C++ --from-code=UTF-8 --keyword= --keyword=Tr:1
          --keyword=N_:1 --add-comments=TRANSLATORS: --sort-by-file --package-name=Liaison
          --package-version=${PROJECT_VERSION} --msgid-bugs-address=none -o ${LIAISON_POT}
          -f ${liaison_pot_list}
  DEPENDS ${liaison_message_sources} ${liaison_pot_list}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Template of the messages po/liaison.pot"
  VERBATIM)
add_custom_target(liaison-pot ALL DEPENDS ${LIAISON_POT})

# Brings the catalogues up to date with the sources' messages (new ones come
# untranslated, which the test translations_complete_LANGUAGE then names).
find_program(LIAISON_MSGMERGE msgmerge)
if(LIAISON_MSGMERGE)
  set(merges "")
  foreach(po ${liaison_po_files})
    list(APPEND merges COMMAND ${LIAISON_MSGMERGE} --quiet --update --backup=none
         --no-fuzzy-matching --add-location=file ${po} ${LIAISON_POT})
  endforeach()
  add_custom_target(liaison-update-po ${merges} DEPENDS ${LIAISON_POT}
    COMMENT "Merging the template into po/*.po" VERBATIM)
endif()
