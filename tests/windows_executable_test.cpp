// The Windows programs' image headers: both are for the processor of the build, and must be
// able to use the whole address space that Windows gives a large-address-aware program (all
// of 4 GiB for the 32-bit build on a 64-bit Windows). Both load at a random address (ASLR) with
// data that cannot run (DEP); the 64-bit one takes its address from all of its space.
#include "child.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::uint16_t large_address_aware = 0x0020;
constexpr std::uint16_t machine_i386 = 0x014c;
constexpr std::uint16_t machine_amd64 = 0x8664;
constexpr std::uint16_t high_entropy_va = 0x0020;
constexpr std::uint16_t dynamic_base = 0x0040;
constexpr std::uint16_t nx_compat = 0x0100;
constexpr std::uint16_t relocations_stripped = 0x0001;

std::uint32_t little_endian(const std::string &bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

struct ImageHeader {
    std::uint16_t machine;
    std::uint16_t characteristics;
    std::uint16_t dll_characteristics;
};

// The COFF file header that the "PE\0\0" signature at e_lfanew (offset 0x3C) introduces, and
// the flags of the optional header after it (at the same offset in 32-bit and 64-bit images).
ImageHeader image_header(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 2), "MZ") << path;
    const std::size_t signature = little_endian(bytes, 0x3C, 4);
    EXPECT_EQ(bytes.substr(signature, 4), std::string("PE\0\0", 4)) << path;
    const std::size_t optional_header = signature + 4 + 20;
    return {static_cast<std::uint16_t>(little_endian(bytes, signature + 4, 2)),
            static_cast<std::uint16_t>(little_endian(bytes, signature + 4 + 18, 2)),
            static_cast<std::uint16_t>(little_endian(bytes, optional_header + 70, 2))};
}

TEST(WindowsExecutables, BothProgramsAreLargeAddressAware) {
    SKIP_UNLESS_WINDOWS("only the Windows programs have an image header");
    for (const char *program : {"QUILMO_PROGRAM", "ZELVARIN_PROGRAM"}) {
        SCOPED_TRACE(program);
        const ImageHeader header = image_header(harness::program_path(program));
        EXPECT_EQ(header.machine, harness::setting("PROGRAM_PROCESSOR") == "x86_64" ? machine_amd64 : machine_i386);
        EXPECT_EQ(header.characteristics & large_address_aware, large_address_aware);
    }
}

TEST(WindowsExecutables, BothProgramsAskForRandomAddressesAndDataThatCannotRun) {
    SKIP_UNLESS_WINDOWS("only the Windows programs have an image header");
    const bool wide = harness::setting("PROGRAM_PROCESSOR") == "x86_64";
    for (const char *program : {"QUILMO_PROGRAM", "ZELVARIN_PROGRAM"}) {
        SCOPED_TRACE(program);
        const ImageHeader header = image_header(harness::program_path(program));
        EXPECT_EQ(header.dll_characteristics & dynamic_base, dynamic_base);
        EXPECT_EQ(header.dll_characteristics & nx_compat, nx_compat);
        // An image moves only where it keeps its relocations.
        EXPECT_EQ(header.characteristics & relocations_stripped, 0u);
        if (wide) {
            EXPECT_EQ(header.dll_characteristics & high_entropy_va, high_entropy_va);
        }
    }
}

} // namespace
