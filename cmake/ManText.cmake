# Renders a manual page as plain text with CR LF line ends, for the Windows package.
# Called as: cmake -DPAGE=quilmo.1 -DOUTPUT=quilmo.txt -P ManText.cmake
execute_process(COMMAND groff -t -man -Tascii -P-cbou "${PAGE}"
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE problems)
if(NOT status EQUAL 0 OR NOT problems STREQUAL "")
  message(FATAL_ERROR "groff failed on ${PAGE}: ${problems}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
