# Install rules and CPack: a .deb for the linux build, a .zip for the
# windows build. Desktop files, icons and the manual page live in packaging/.
include(GNUInstallDirs)
set(BX_PKG_SRC ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(BX_PKG_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${BX_PKG_OUT})
# Packing installs what the package holds (cpack builds it first: see
# CPACK_PROJECT_CONFIG_FILE below) instead of first building every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME vorpane)
set(CPACK_PACKAGE_VENDOR "the vorpane developers")
set(CPACK_PACKAGE_CONTACT "vorpane developers <vorpane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "vorpane samples /proc twice, one second apart, ranks the kernel threads\n"
       "(the children of kthreadd) by the CPU time each used in between and shows\n"
       "the top ten in a small window with a choice of twelve colour themes. Every\n"
       "refresh also prints the ranking on standard output; optionally it logs\n"
       "system-wide CPU counters to a CSV file or writes a PNG screenshot of its\n"
       "own window.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
# The build trees keep their debug information; the packages ship stripped.
set(CPACK_STRIP_FILES ON)

# bx_winpthreads_notices(OUT): the exe links winpthreads statically, whose
# licence asks for its notice. Writes, with CRLF line ends, the winpthreads
# paragraphs of the mingw-w64 package's machine-readable copyright file and
# the licence texts they name.
function(bx_winpthreads_notices out)
  set(src /usr/share/doc/mingw-w64-x86-64-dev/copyright)
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "${src} not found: the zip's notices come from the mingw-w64-x86-64-dev package")
  endif()
  file(READ ${src} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  # Paragraphs are separated by empty lines; the text's own ';', '[' and ']'
  # are kept out of CMake's list syntax.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REGEX REPLACE "\n\n+" ";" paragraphs "${text}")
  set(picked)
  set(names)
  foreach(p IN LISTS paragraphs)
    if(p MATCHES "^Files:" AND p MATCHES "winpthreads/" AND NOT p MATCHES "tests_pthread")
      list(APPEND picked "${p}")
      string(REGEX MATCH "\nLicense: ([^\n]+)" found "${p}")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(p IN LISTS paragraphs)
    if(p MATCHES "^License: ([^\n]+)" AND CMAKE_MATCH_1 IN_LIST names)
      list(APPEND picked "${p}")
    endif()
  endforeach()
  if(NOT picked)
    message(FATAL_ERROR "${src} has no paragraph for winpthreads")
  endif()
  list(JOIN picked "\n\n" body)
  string(REPLACE "<semicolon>" ";" body "${body}")
  string(REPLACE "<open>" "[" body "${body}")
  string(REPLACE "<close>" "]" body "${body}")
  string(CONCAT notice
         "Third-party notices for vorpane.exe\n"
         "===================================\n\n"
         "vorpane.exe is linked statically with winpthreads, the POSIX threads\n"
         "library of the mingw-w64 project. Its copyright and licence follow, as\n"
         "Debian's mingw-w64-x86-64-dev package states them in\n"
         "${src}.\n\n"
         "${body}\n")
  string(REPLACE "\n" "\r\n" notice "${notice}")
  file(WRITE ${out} "${notice}")
endfunction()

if(BX_WINDOWS)
  # The zip holds the program, how to run it, the licence and the notices
  # of what it links, with CRLF line
  # ends for Notepad.
  install(TARGETS vorpane RUNTIME DESTINATION .)
  configure_file(${BX_PKG_SRC}/README-windows.txt ${BX_PKG_OUT}/README.txt @ONLY NEWLINE_STYLE WIN32)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${BX_PKG_OUT}/LICENSE.txt @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${BX_PKG_OUT}/README.txt ${BX_PKG_OUT}/LICENSE.txt DESTINATION .)
  bx_winpthreads_notices(${BX_PKG_OUT}/THIRD-PARTY-NOTICES.txt)
  install(FILES ${BX_PKG_OUT}/THIRD-PARTY-NOTICES.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vorpane-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(BX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vorpane)
  install(TARGETS vorpane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Desktop entry and metainfo carry the AppStream component id (BX_APP_ID) in their names.
  install(FILES ${BX_PKG_SRC}/${BX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${BX_PKG_SRC}/${BX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${BX_PKG_SRC}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${BX_PKG_SRC}/copyright DESTINATION ${BX_DOC_DIR})
  install(FILES ${BX_PKG_SRC}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME vorpane)

  # Manual page and changelog are compressed at build time, without a
  # timestamp in the gzip header so that rebuilds give the same bytes.
  set(BX_GZ_OUTPUTS)
  foreach(doc vorpane.1 changelog)
    add_custom_command(OUTPUT ${BX_PKG_OUT}/${doc}.gz
                       COMMAND gzip -9n -c ${BX_PKG_SRC}/${doc} > ${BX_PKG_OUT}/${doc}.gz
                       DEPENDS ${BX_PKG_SRC}/${doc}
                       COMMENT "Compressing ${doc}")
    list(APPEND BX_GZ_OUTPUTS ${BX_PKG_OUT}/${doc}.gz)
  endforeach()
  add_custom_target(vorpane_docs ALL DEPENDS ${BX_GZ_OUTPUTS})
  install(FILES ${BX_PKG_OUT}/vorpane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${BX_PKG_OUT}/changelog.gz DESTINATION ${BX_DOC_DIR})

  # Renders the icon with the toolkit's card code and writes its PNGs with
  # zlib (which the build needs anyway); only scripts/make-icon builds it.
  bx_require(bx_toolkit bx_framework)
  find_package(ZLIB REQUIRED)
  add_executable(vorpane_make_icon EXCLUDE_FROM_ALL ${BX_PKG_SRC}/make_icon.cpp)
  target_link_libraries(vorpane_make_icon PRIVATE bx_toolkit bx_framework ZLIB::ZLIB bx_warnings)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION x11)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Runtime dependencies (libx11-6, libc6, libstdc++6, ...) as dpkg-shlibdeps
  # finds them in the binary.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# cpack reads this file before it packs: it brings what the package holds up
# to date (a tree built for running alone lacks the compressed documents),
# and gives the archives' files the build's time (cmake/reproducible.cmake).
if(BX_WINDOWS)
  set(BX_PACKED_TARGETS vorpane)
else()
  set(BX_PACKED_TARGETS vorpane vorpane_docs)
endif()
list(JOIN BX_PACKED_TARGETS " " BX_PACKED_NAMES)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [=[
execute_process(COMMAND "@CMAKE_COMMAND@" --build "@CMAKE_BINARY_DIR@" --target @BX_PACKED_TARGETS@
                RESULT_VARIABLE bx_built)
if(NOT bx_built EQUAL 0)
  message(FATAL_ERROR "cannot build what the package holds (@BX_PACKED_NAMES@)")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} @BX_SOURCE_DATE_EPOCH@)
endif()
]=])
include(CPack)
