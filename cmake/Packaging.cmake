# What a user installs: both programs, their manual pages, a README for the installed programs
# and the licence. Linux: a .tar.gz and a .deb; Windows: a .zip with the manual pages as text.
include(GNUInstallDirs)

# The source tree's README.md is about building and testing, with links into docs/: the
# packages ship one about the programs as installed.
set(package_readme ${CMAKE_BINARY_DIR}/package-readme/README.md)
configure_file(${CMAKE_SOURCE_DIR}/cmake/README.package.md.in ${package_readme} @ONLY)

set(manual_pages ${CMAKE_SOURCE_DIR}/quilmo/quilmo.1 ${CMAKE_SOURCE_DIR}/zelvarin/zelvarin.1)
if(WIN32)
  set(doc_destination .)
  foreach(page IN LISTS manual_pages)
    get_filename_component(name ${page} NAME_WE)
    set(text ${CMAKE_BINARY_DIR}/${name}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -DOUTPUT=${text} -P ${CMAKE_SOURCE_DIR}/cmake/ManText.cmake
      DEPENDS ${page} ${CMAKE_SOURCE_DIR}/cmake/ManText.cmake)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
  install(FILES ${manual_texts} DESTINATION .)
  install(FILES ${package_readme} LICENSE DESTINATION .)
else()
  # As a Debian package has them: the manual pages and the changelog gzipped (a package made
  # here, by its authors, is a native one: its changelog is changelog.gz), and the licence also
  # as the copyright file.
  set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
  foreach(file IN LISTS manual_pages ITEMS ${CMAKE_SOURCE_DIR}/cmake/changelog)
    get_filename_component(name ${file} NAME)
    set(compressed ${package_docs}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${compressed} -P ${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake
      DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake)
    list(APPEND compressed_files ${compressed})
  endforeach()
  set(copyright ${package_docs}/copyright)
  add_custom_command(OUTPUT ${copyright}
    COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE -DOUTPUT=${copyright}
            -P ${CMAKE_SOURCE_DIR}/cmake/DebianCopyright.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/cmake/DebianCopyright.cmake)
  add_custom_target(package_docs ALL DEPENDS ${compressed_files} ${copyright})

  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quilmo-zelvarin)
  install(FILES ${package_docs}/quilmo.1.gz ${package_docs}/zelvarin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${package_readme} LICENSE ${copyright} ${package_docs}/changelog.gz DESTINATION ${doc_dir})
endif()

set(CPACK_PACKAGE_NAME quilmo-zelvarin)
set(CPACK_PACKAGE_VENDOR "The quilmo and zelvarin authors")
set(CPACK_PACKAGE_CONTACT "The quilmo and zelvarin authors <maintainers@quilmo-zelvarin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sequence query processor and grid input responder")
# Lines of at most 79 columns, which the package tools show as they are after a blank.
set(CPACK_PACKAGE_DESCRIPTION
    "quilmo answers shift and report queries over a sequence of integers, read
from quilmo.in into quilmo.out. zelvarin checks a grid description and probe
lines on standard input and answers with one fixed line.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${package_readme})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # dpkg-shlibdeps writes the dependencies from the libraries the programs link, with the
  # least versions their symbols need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# A cross build for Linux makes the package of its own processor, by Debian's name for it, with
# its dependencies found in the cross compiler's libraries (cmake/CrossDepends.cmake).
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_CROSS_LIBRARIES ${CMAKE_FIND_ROOT_PATH}/lib)
  set(CPACK_CROSS_PROGRAMS ${CMAKE_BINARY_DIR}/quilmo/quilmo ${CMAKE_BINARY_DIR}/zelvarin/zelvarin)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/CrossDepends.cmake)
endif()
# Every .deb that cpack makes goes through lintian.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/Lintian.cmake)
include(CPack)
