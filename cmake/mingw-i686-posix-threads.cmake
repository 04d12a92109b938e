# The same cross build with the compiler's POSIX thread model, whose standard library has the
# threads GoogleTest needs: for the Windows unit tests alone, never for the programs.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
