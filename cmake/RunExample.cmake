# Runs the programs on the shipped examples and shows what they wrote: quilmo in a scratch
# folder of the build tree, zelvarin on its example as standard input.
# Called as: cmake -DQUILMO=... -DZELVARIN=... -DEXAMPLES=... -DWORK=... -P RunExample.cmake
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

message(STATUS "zelvarin.in:")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${EXAMPLES}/zelvarin.in")
# The example's last line is the one the final wait takes.
message(STATUS "zelvarin standard output:")
execute_process(COMMAND "${ZELVARIN}" WORKING_DIRECTORY "${WORK}" INPUT_FILE "${EXAMPLES}/zelvarin.in"
                RESULT_VARIABLE status)
message(STATUS "zelvarin exit status: ${status}")
