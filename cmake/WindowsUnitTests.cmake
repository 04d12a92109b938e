# zelvarin's unit tests as a Windows program, which the Linux test suite runs under Wine: every
# scan form the 32-bit build carries, on the processor as the Windows program sees it.
# GoogleTest comes from its sources (Debian's libgtest-dev ships them in /usr/src), built by
# the cross compiler with POSIX threads (cmake/mingw-i686-posix-threads.cmake); the sources
# under test are compiled with the same compiler and options as the programs.
set(GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources, for the Windows unit tests")
if(EXISTS ${GOOGLETEST_SOURCES}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its own warnings are not ours to fail on.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)

  set(tests ${CMAKE_SOURCE_DIR}/tests)
  add_executable(zelvarin_unit_tests ${tests}/zelvarin_token_and_message_test.cpp ${tests}/zelvarin_entry_routine_test.cpp
                 ${tests}/zelvarin_cell_lines_test.cpp ${tests}/zelvarin_cell_scan_test.cpp
                 ${tests}/zelvarin_scan_forms_test.cpp ${tests}/processor_features_test.cpp)
  target_include_directories(zelvarin_unit_tests PRIVATE ${tests})
  target_link_libraries(zelvarin_unit_tests PRIVATE zelvarin_core gtest gtest_main)
else()
  message(FATAL_ERROR "the Windows unit tests need GoogleTest's sources in ${GOOGLETEST_SOURCES}")
endif()
