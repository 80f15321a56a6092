include(GoogleTest)

# bx_require(target...): a target that does not exist is a configure error
# that names it, not a link failure far away.
function(bx_require)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: needs the target '${t}', which does not exist")
    endif()
  endforeach()
endfunction()

# bx_add_library(name SOURCES src... [DEPS target...]): a static library of
# the calling folder, its folder public for includes, linked to its DEPS.
function(bx_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  bx_require(${L_DEPS})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE bx_warnings)
endfunction()

# bx_add_test(NAME SOURCES src... LIBS target... [CASES_IN_PARALLEL]
#             [LOCK name] [THREAD_SUITES suite...])
# One executable per test folder and kind, and every case its own ctest
# test, so a failure names its case (under Wine too: a start costs about
# 0.15 s there with the server that scripts/wine-run keeps up). The cases of
# one executable run one at a time unless CASES_IN_PARALLEL says each brings
# its own display; those of the executables named *x11* (the test display)
# one at a time across them all, unless LOCK names the resource they need
# instead. The cases of THREAD_SUITES also carry the label `threads`: the
# ThreadSanitizer build runs those. The executables named *x11*, and under
# Wine all of them (the prefix's server keeps the display its first program
# found), run through tests/common/test-display: where ctest runs without
# DISPLAY, they take the tree's own Xvfb (the fixture x11_display,
# tests/CMakeLists.txt).
function(bx_add_test name)
  cmake_parse_arguments(T "CASES_IN_PARALLEL" "LOCK" "SOURCES;LIBS;THREAD_SUITES" ${ARGN})
  bx_require(${T_LIBS})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main bx_warnings)
  target_compile_definitions(${name} PRIVATE BX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  # The tests' own code builds for a quick build (-Og: half the time of -O2,
  # more under the sanitizers, and still debuggable); the libraries they
  # test build as the tree says.
  target_compile_options(${name} PRIVATE ${BX_TEST_CODE_OPTIMIZE})
  set(props TIMEOUT 300 LABELS ${name})
  set(discovery_timeout 30)
  set(fixtures "")
  if(BX_WINDOWS)
    list(APPEND fixtures wine_prefix)
    # The first listing under Wine may be the one that makes the prefix.
    set(discovery_timeout 300)
  endif()
  if(name MATCHES "x11" OR BX_WINDOWS)
    list(APPEND fixtures x11_display)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${BX_TEST_DISPLAY} run ${BX_TEST_DISPLAY_STATE}
                                                                 ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  elseif(name MATCHES "x11")
    # Windows at fixed places on the one test display: no two such cases
    # at once, whichever executable they belong to.
    list(APPEND props RESOURCE_LOCK x11_display)
  elseif(NOT T_CASES_IN_PARALLEL)
    list(APPEND props RESOURCE_LOCK ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES ${props})
  # The discovered cases are known only when ctest runs, and the discovery
  # passes its properties on as one flat list, which loses a list value: a
  # file of ours, read after the discovery's, gives them the fixtures they
  # need and the label `threads` (ctest's scripts only set properties whole,
  # so it repeats the executable's label).
  set(after "")
  if(fixtures)
    string(APPEND after "foreach(t IN LISTS ${name}_TESTS)\n"
                        "  set_tests_properties(\"\${t}\" PROPERTIES FIXTURES_REQUIRED \"${fixtures}\")\n"
                        "endforeach()\n")
  endif()
  if(T_THREAD_SUITES)
    set_property(GLOBAL APPEND PROPERTY BX_THREAD_TEST_TARGETS ${name})
    list(JOIN T_THREAD_SUITES "|" suites)
    string(APPEND after "foreach(t IN LISTS ${name}_TESTS)\n"
                        "  if(t MATCHES \"^(${suites})\\\\.\")\n"
                        "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${name};threads\")\n"
                        "  endif()\n"
                        "endforeach()\n")
  endif()
  if(after)
    set(after_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${after_file} "${after}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${after_file})
  endif()
endfunction()
