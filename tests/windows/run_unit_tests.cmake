# Runs a Windows unit test program under Wine; a build without it (no GoogleTest sources for
# the cross compiler) fails here and says why.
# Called as: cmake -DPROGRAM=... "-DLAUNCHER=setarch -R wine" -P run_unit_tests.cmake
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "${PROGRAM} was not built: the cross build needs GoogleTest's sources")
endif()
separate_arguments(launcher UNIX_COMMAND "${LAUNCHER}")
execute_process(COMMAND ${launcher} "${PROGRAM}" --gtest_brief=1 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()
