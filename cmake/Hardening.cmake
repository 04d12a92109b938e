# The Linux programs are built with the hardening a distribution gives its packages: a
# position-independent executable (loaded at a random address), stack protection, the checked
# forms of the C library's buffer functions, and relocations that are all made at start and
# then read-only (full RELRO). The checked functions work only where the compiler optimizes;
# the sanitizers check more than they do and are left to themselves. tests/hardening_test.sh
# reads each program's ELF file to see that it has all of it.
if(WIN32 OR SANITIZE OR FUZZ)
  return()
endif()
# A static link (-static, without PIE) has no dynamic section to check.
set(hardening_static_link OFF)
if(" ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -static ")
  set(hardening_static_link ON)
endif()

# Compiled position-independent everywhere. A static link gets its PIE from -static-pie or
# goes without; a -pie beside it would make the program dynamic, so only a dynamic link is
# told to link one.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(" ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -static(-pie)? ")
  set(CMAKE_CXX_LINK_PIE_SUPPORTED OFF)
else()
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
endif()

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
