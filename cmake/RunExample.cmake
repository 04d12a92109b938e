# Runs quilmo on the shipped example in a scratch folder of the build tree and shows what it
# wrote. Called as: cmake -DQUILMO=... -DEXAMPLES=... -DWORK=... -P RunExample.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/quilmo.in" DESTINATION "${WORK}")
message(STATUS "quilmo.in:")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${WORK}/quilmo.in")
# Standard input from an empty file ends the pause at once.
execute_process(COMMAND "${QUILMO}" WORKING_DIRECTORY "${WORK}" INPUT_FILE /dev/null
                RESULT_VARIABLE status)
message(STATUS "quilmo exit status: ${status}")
message(STATUS "quilmo.out:")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${WORK}/quilmo.out")
message("")
