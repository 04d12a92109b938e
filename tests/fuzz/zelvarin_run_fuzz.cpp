// zelvarin's whole run over arbitrary bytes: either the reply and status 0, or exactly one
// well-formed report and status 1, never both. The input in 5-byte pieces never fills the
// buffer far enough for the bulk way through cell lines; in one piece it does, and the run
// with every scan form the build carries must end as the one in pieces.
#include "cell_scan.hpp"
#include "entry_routine.hpp"
#include "runtime.hpp"
#include "zelvarin_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MemoryStreams streams = memory_streams({reinterpret_cast<const char *>(data), size}, 5);
    int status = zelvarin::entry_routine(memory_platform(streams));
    static const std::regex report("Exception EInOutError in module zelvarin at 000020[1-6]0\\.\r\n"
                                   "Invalid numeric input\\.\r\n\r\n");
    bool replied = status == 0 && streams.out == "45154\r\n" && streams.err.empty();
    bool reported = status == 1 && streams.out.empty() && std::regex_match(streams.err, report);
    if (!replied && !reported)
        std::abort();
    for (const zelvarin::ScanForm &form : zelvarin::scan_forms()) {
        if (!processor::runs_here(form))
            continue; // the processor has no such instructions
        MemoryStreams whole = memory_streams({reinterpret_cast<const char *>(data), size}, size + 1);
        const zelvarin::Platform platform = memory_platform(whole);
        auto runtime = std::make_unique<zelvarin::Runtime>();
        runtime->platform = &platform;
        runtime->scan = &form;
        int whole_status = zelvarin::entry_routine(*runtime);
        if (whole_status != status || whole.out != streams.out || whole.err != streams.err)
            std::abort();
    }
    return 0;
}
