# Cross-compile for 64-bit Windows with Debian's mingw-w64, posix thread
# flavour (std::thread and std::recursive_mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BX_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${BX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs Windows binaries through Wine; the top-level list gives the
# script a prefix inside the build tree.
set(BX_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
