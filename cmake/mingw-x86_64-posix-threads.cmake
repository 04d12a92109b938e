# The 64-bit Windows cross build with the compiler's POSIX thread model, for the Windows unit
# tests alone (see cmake/mingw-i686-posix-threads.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
