# Read by cpack for a cross build for Linux (cmake/Packaging.cmake): the .deb's dependencies,
# found by dpkg-shlibdeps in the cross compiler's libraries (CPACK_CROSS_LIBRARIES), as the
# native build finds them in the system's. Debian's cross packages name the target's library
# packages with the target's architecture as a qualifier (libc6:arm64), or by their own names
# (libgcc-s1-arm64-cross); in a package of that architecture both are the plain names.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(scratch ${CPACK_PACKAGE_DIRECTORY}/cross-depends)
  file(REMOVE_RECURSE ${scratch})
  # dpkg-shlibdeps runs where a debian/control is.
  file(MAKE_DIRECTORY ${scratch}/debian)
  file(TOUCH ${scratch}/debian/control)
  execute_process(COMMAND dpkg-shlibdeps -O -l${CPACK_CROSS_LIBRARIES} ${CPACK_CROSS_PROGRAMS}
                  WORKING_DIRECTORY ${scratch}
                  OUTPUT_VARIABLE found ERROR_VARIABLE problems RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE ${scratch})
  if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies for ${CPACK_CROSS_PROGRAMS}:\n${problems}")
  endif()
  set(depends "${CMAKE_MATCH_1}")
  string(REPLACE "-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross" "" depends "${depends}")
  string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" depends "${depends}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()
