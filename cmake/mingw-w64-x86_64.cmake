# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross-building the core for 64-bit Windows with Debian's mingw-w64 (the
# POSIX-threads variant: std::thread and std::mutex need it). Used by
# scripts/windows-check.sh:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKAVERO_CORE_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVERO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVERO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVERO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVERO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVERO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The run-time libraries linked in, so that the programs run from any folder
# (and under Wine) without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (ctest, try_run) run through Wine; Debian keeps wine64 in
# /usr/lib/wine.
find_program(KAVERO_WINE NAMES wine64 wine-stable wine PATHS /usr/lib/wine)
if(KAVERO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVERO_WINE})
endif()

# zlib linked in as well (libz.a, not libz.dll.a).
set(ZLIB_USE_STATIC_LIBS ON)
