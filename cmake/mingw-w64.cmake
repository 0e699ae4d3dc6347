# Cross build of the Windows program (64-bit) with Debian's MinGW-w64
# compilers, the "posix" variant whose C++ library has std::thread:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The program is linked statically, the C++ runtime and the threads library
# included, so that ambertide.exe needs no DLL but Windows' own. Built
# programs (the tests) run under Wine (CMAKE_CROSSCOMPILING_EMULATOR, set in
# CMakeLists.txt with a Wine prefix of the build folder's own).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(AMBERTIDE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${AMBERTIDE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AMBERTIDE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AMBERTIDE_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW tree only; programs run on the
# build machine (wine, sh) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${AMBERTIDE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# MinGW's own C99 printf family, not the Microsoft runtime's: %zu and
# %lld work, and numbers are formatted as the C library on Linux does.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
