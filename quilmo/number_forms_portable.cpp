// The read forms of a build for a processor without the SSSE3 form.
#include "number_forms.hpp"

namespace quilmo {
namespace {

constexpr ReadForm forms[] = {
    {"plain", [] { return true; }, plain_read_one, plain_read_block},
    {"portable", [] { return true; }, portable_read_one, portable_read_block},
};

} // namespace

std::span<const ReadForm> read_forms() { return forms; }
const ReadForm &best_read_form() { return forms[1]; }

} // namespace quilmo
