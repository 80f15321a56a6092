# GoogleTest is built from Debian's source package so that the native and the
# mingw build compile the same test sources against the same framework.
set(BX_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${BX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${BX_GTEST_SOURCE_DIR} (install Debian's googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# SYSTEM: its headers' warnings are not ours.
add_subdirectory(${BX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Test code, as the tests' own sources (bx_add_test).
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE ${BX_TEST_CODE_OPTIMIZE})
endforeach()
