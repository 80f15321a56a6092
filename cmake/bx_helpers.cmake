# bx_add_test(NAME SOURCES src... [LIBS lib...])
# One executable per test folder, registered once: every Wine start costs
# about a second, so the windows build must not get one ctest entry per case.
function(bx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main bx_warnings)
  target_compile_definitions(${name} PRIVATE BX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# bx_add_folder_library(name): every .cpp of the calling folder in one static
# library, its folder public for includes and linked to the Xlib backend.
# Returns without a target while the folder has no sources yet.
function(bx_add_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE bx_warnings)
  if(TARGET bx_xlib)
    target_link_libraries(${name} PUBLIC bx_xlib)
  endif()
endfunction()
