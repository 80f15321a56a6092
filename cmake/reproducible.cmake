# Releases rebuild byte for byte: two trees of one commit, in any folders and
# at any time, give the same .deb and .zip.
# - Time: SOURCE_DATE_EPOCH when it is set at configure time, else the time of
#   the commit checked out, else the changelog's file time (a source tarball).
#   The Windows linker stamps it into the PE header, CPack into the archives.
# - Paths: the source and build folders are mapped to fixed names in the debug
#   information and in __FILE__, so the build id does not depend on them (a
#   space in the path, for which dpkg-buildflags leaves out its own map, too).
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(BX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(BX_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE bx_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE bx_git_status ERROR_QUIET)
    # HEAD's log changes with every commit and checkout: configure again then.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE bx_head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(bx_git_status EQUAL 0)
      set(BX_SOURCE_DATE_EPOCH "${bx_commit_time}")
      if(EXISTS "${bx_head_log}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${bx_head_log}")
      endif()
    endif()
  endif()
  if(BX_SOURCE_DATE_EPOCH STREQUAL "")
    file(TIMESTAMP ${CMAKE_SOURCE_DIR}/packaging/changelog BX_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT BX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '${BX_SOURCE_DATE_EPOCH}'")
endif()

add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")

if(BX_WINDOWS)
  # ld takes the PE header's time stamp from SOURCE_DATE_EPOCH.
  foreach(lang C CXX)
    set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${BX_SOURCE_DATE_EPOCH})
  endforeach()
endif()

# scripts/check-packages rebuilds a tree elsewhere with the same time.
file(WRITE ${CMAKE_BINARY_DIR}/source_date_epoch.txt "${BX_SOURCE_DATE_EPOCH}\n")

