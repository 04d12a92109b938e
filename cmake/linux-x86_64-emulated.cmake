# The x86-64 Linux build run under qemu-x86_64 as a processor model (X86_PROCESSOR_MODEL, a
# value of its -cpu option) that lacks features: every test program and program under test
# runs there, through the same emulator hook as the cross builds, so an instruction the model
# lacks ends its test with SIGILL. The build is a cross build to the emulated processor, whose
# libraries are the system's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)

# The micro-benchmarks mean nothing on an emulated processor: they are not built.
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark ON)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES X86_PROCESSOR_MODEL)
if(NOT X86_PROCESSOR_MODEL)
  message(FATAL_ERROR "X86_PROCESSOR_MODEL must name the processor model (qemu-x86_64 -cpu help)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu ${X86_PROCESSOR_MODEL})
