# Run by cpack after it has made the packages (cmake/Packaging.cmake): lintian checks each
# .deb, and any error or warning fails the run. Without lintian the package is made unchecked.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  find_program(LINTIAN lintian)
  if(NOT LINTIAN)
    message(WARNING "lintian is not installed (Debian: lintian): ${package} is not checked")
    continue()
  endif()
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${package}
                  OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
  # As root it also says so, which is no finding.
  string(REPLACE "running with root privileges is not recommended!\n" "" findings "${report}")
  if(NOT status EQUAL 0 OR NOT findings STREQUAL "")
    message(FATAL_ERROR "lintian on ${package}:\n${report}")
  endif()
  get_filename_component(name ${package} NAME)
  message(STATUS "lintian: ${name}: nothing to report")
endforeach()
