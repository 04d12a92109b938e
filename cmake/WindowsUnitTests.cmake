# zelvarin's unit tests as a Windows program, which the Linux test suite runs under Wine: every
# scan form the Windows build carries, on the processor as the Windows program sees it.
# GoogleTest comes from its sources (cmake/GoogleTestSources.cmake), built by the cross compiler
# with POSIX threads (cmake/mingw-*-posix-threads.cmake); the sources under test are compiled
# with the same compiler and options as the programs.
include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestSources.cmake)

set(tests ${CMAKE_SOURCE_DIR}/tests)
add_executable(zelvarin_unit_tests ${tests}/zelvarin_token_and_message_test.cpp ${tests}/zelvarin_entry_routine_test.cpp
               ${tests}/zelvarin_cell_lines_test.cpp ${tests}/zelvarin_cell_scan_test.cpp
               ${tests}/zelvarin_scan_forms_test.cpp ${tests}/zelvarin_avx512_other_shape.cpp
               ${tests}/processor_features_test.cpp)
target_include_directories(zelvarin_unit_tests PRIVATE ${tests})
target_link_libraries(zelvarin_unit_tests PRIVATE zelvarin_core GTest::gtest GTest::gtest_main)
