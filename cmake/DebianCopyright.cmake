# Writes the package's copyright file in the machine-readable Debian format, from LICENSE.
# Called as: cmake -DLICENSE=... -DOUTPUT=... -P DebianCopyright.cmake
file(STRINGS "${LICENSE}" lines)
set(text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
string(APPEND text "Upstream-Name: quilmo-zelvarin\n\nFiles: *\n")
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    string(APPEND text "Copyright: ${CMAKE_MATCH_1}\nLicense: Expat\n")
  elseif(line STREQUAL "MIT License")
  elseif(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
# The lines between the licence's name and its first paragraph are empty.
string(REGEX REPLACE "^( \\.\n)+" "" body "${body}")
file(WRITE "${OUTPUT}" "${text}${body}")
