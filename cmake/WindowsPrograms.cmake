# The Windows programs come from a cross build of this same source tree, run as a
# sub-build, so the Linux test suite can drive them under Wine. The 32-bit build is the main
# one; the 64-bit one is tested the same way.
include(ExternalProject)
set(WINDOWS_PROCESSOR i686 CACHE STRING "Processor of the Windows programs under test: i686 or x86_64")
set_property(CACHE WINDOWS_PROCESSOR PROPERTY STRINGS i686 x86_64)
if(NOT WINDOWS_PROCESSOR MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "WINDOWS_PROCESSOR is i686 or x86_64, not ${WINDOWS_PROCESSOR}")
endif()

set(WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/windows-programs)
ExternalProject_Add(windows_programs
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${WINDOWS_BUILD_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-${WINDOWS_PROCESSOR}.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
             -DBUILD_TESTING=OFF
             -DBUILD_WINDOWS_LAUNCHER=ON
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${WINDOWS_BUILD_DIR}/quilmo/quilmo.exe ${WINDOWS_BUILD_DIR}/zelvarin/zelvarin.exe
                   ${WINDOWS_BUILD_DIR}/launcher.exe)

# zelvarin's unit tests for Windows, in a cross build of their own (see WindowsUnitTests.cmake).
# Under make the build runs as $(MAKE), so it shares the jobs of the make above it; a plain
# cmake --build there would run with one job.
set(WINDOWS_UNIT_TESTS_DIR ${CMAKE_BINARY_DIR}/windows-unit-tests)
if(CMAKE_GENERATOR MATCHES "Make")
  set(unit_tests_build $(MAKE) zelvarin_unit_tests)
else()
  set(unit_tests_build ${CMAKE_COMMAND} --build . --target zelvarin_unit_tests)
endif()
ExternalProject_Add(windows_unit_tests
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${WINDOWS_UNIT_TESTS_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-${WINDOWS_PROCESSOR}-posix-threads.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
             -DBUILD_TESTING=OFF
             -DBUILD_WINDOWS_UNIT_TESTS=ON
  BUILD_COMMAND ${unit_tests_build}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${WINDOWS_UNIT_TESTS_DIR}/zelvarin_unit_tests.exe)

set(WINDOWS_QUILMO ${WINDOWS_BUILD_DIR}/quilmo/quilmo.exe)
set(WINDOWS_ZELVARIN ${WINDOWS_BUILD_DIR}/zelvarin/zelvarin.exe)
set(WINDOWS_LAUNCHER ${WINDOWS_BUILD_DIR}/launcher.exe)
set(WINDOWS_ZELVARIN_UNIT_TESTS ${WINDOWS_UNIT_TESTS_DIR}/zelvarin_unit_tests.exe)
# One Wine prefix for the whole test run, inside the build tree.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# The loader of the programs' own processor runs them. Where "wine" is the 32-bit loader
# (Debian's), it hands a 64-bit program to a start.exe of its own, which starts the program
# again as a second process; a failure of that second start is start.exe's, with its exit
# status 1, and looks like the program's.
if(WINDOWS_PROCESSOR STREQUAL "x86_64")
  find_program(WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
else()
  find_program(WINE_LOADER NAMES wine REQUIRED)
endif()
# With the address space laid out the same at every start. Wine maps its shared user data at
# 0x7ffe0000. Debian's loaders lack Wine's preloader and are linked at 0x7d000000, with the
# heap right above them: the kernel moves a 32-bit heap by up to 32 MiB, short of that address,
# but a 64-bit one by up to 1 GiB, and now and then it lands there. Then Wine fails with
# "failed to map the shared user data" and exit status 1 before the program runs (a 64-bit
# program started by start.exe or the launcher fails with "Internal error", error 1359).
# setarch -R turns the randomization off, for the loader and every process it starts.
find_program(SETARCH setarch REQUIRED)
set(WINE_LAUNCHER ${SETARCH} -R ${WINE_LOADER})
