// The read forms of an x86 build. SSSE3 is not in the base set of either x86 target (x86-64
// has SSE2, the 32-bit one not even that), so the processor is asked once at start.
#include "number_forms.hpp"

namespace quilmo {
namespace {

constexpr ReadForm forms[] = {
    {"plain", [] { return true; }, plain_read_one, plain_read_block},
    {"portable", [] { return true; }, portable_read_one, portable_read_block},
    {"ssse3", ssse3_runs_here, ssse3_read_one, ssse3_read_block},
};

} // namespace

std::span<const ReadForm> read_forms() { return forms; }

const ReadForm &best_read_form() {
    static const ReadForm &best = ssse3_runs_here() ? forms[2] : forms[1];
    return best;
}

} // namespace quilmo
