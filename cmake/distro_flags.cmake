# The native build takes Debian's own compiler and linker flags, all
# hardening included (stack protector, fortified libc calls, read-only
# relocations bound at start), so that the binary the .deb ships is built as
# the distribution builds its packages. The sanitizer and fuzzer trees keep
# their own flags: fortified calls would hide overflows from them.
if(NOT BX_WINDOWS AND NOT CMAKE_C_FLAGS MATCHES "-fsanitize" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  find_program(BX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(BX_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${BX_DPKG_BUILDFLAGS} --get ${kind}
                      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE BX_DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    string(APPEND CMAKE_C_FLAGS " ${BX_DEB_CPPFLAGS} ${BX_DEB_CFLAGS}")
    string(APPEND CMAKE_CXX_FLAGS " ${BX_DEB_CPPFLAGS} ${BX_DEB_CXXFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${BX_DEB_LDFLAGS}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${BX_DEB_LDFLAGS}")
  else()
    message(WARNING "dpkg-buildflags not found: building without Debian's hardening flags")
  endif()
endif()
