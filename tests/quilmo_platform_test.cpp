// quilmo's system layer where a run cannot show it from outside: a read that takes some bytes
// and then fails, which no file at hand does on request.
#include "platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

// A stream that hands out bytes, then fails with error, or ends where error is 0.
struct Script {
    std::string bytes;
    int error;
    std::size_t at = 0;
};

ssize_t read_script(void *context, char *buffer, std::size_t size) {
    Script &script = *static_cast<Script *>(context);
    if (script.at == script.bytes.size()) {
        if (script.error == 0)
            return 0;
        errno = script.error;
        return -1;
    }
    const std::size_t taken = std::min(size, script.bytes.size() - script.at);
    std::memcpy(buffer, script.bytes.data() + script.at, taken);
    script.at += taken;
    return static_cast<ssize_t>(taken);
}

// The bytes read before a failure come first; the failure comes at the next read, with its
// reason, and again at each read after it. A stream that ends gives 0 there instead.
TEST(QuilmoPlatform, ReadGivesTheBytesBeforeAFailureThenTheFailure) {
    for (const int error : {EIO, 0}) {
        SCOPED_TRACE(error);
        Script script{"3 2 10 -3 7", error};
        std::FILE *file = ::fopencookie(&script, "r", {read_script, nullptr, nullptr, nullptr});
        ASSERT_NE(file, nullptr);
        std::vector<char> buffer(1 << 16);
        ASSERT_EQ(quilmo::read_query_input(file, buffer.data(), buffer.size()), 11);
        EXPECT_EQ(std::string(buffer.data(), 11), script.bytes);
        for (int again = 0; again < 2; ++again) {
            errno = 0;
            EXPECT_EQ(quilmo::read_query_input(file, buffer.data(), buffer.size()), error != 0 ? -1 : 0);
            if (error != 0) {
                EXPECT_EQ(errno, error);
            }
        }
        std::fclose(file);
    }
}

} // namespace
