// The read forms, listed once: a form's name, the processor features it needs and its
// functions, the plain form first and the widest last. The SSSE3 form is in every x86 build
// (its functions name their instructions themselves); the processor decides at start whether
// it runs.
#include "number_forms.hpp"

#include <cstdlib>

namespace quilmo {

const char *plain_read_one(const char *at, std::int32_t &target);
BlockRun plain_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                          std::size_t most);
const char *portable_read_one(const char *at, std::int32_t &target);
BlockRun portable_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                             std::size_t most);
#if defined(__x86_64__) || defined(__i386__)
const char *ssse3_read_one(const char *at, std::int32_t &target);
BlockRun ssse3_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                          std::size_t most);
#endif

namespace {

constexpr ReadForm forms[] = {
    {"plain", 0, plain_read_one, plain_read_block},
    {"portable", 0, portable_read_one, portable_read_block},
#if defined(__x86_64__) || defined(__i386__)
    {"ssse3", processor::ssse3, ssse3_read_one, ssse3_read_block},
#endif
};

} // namespace

std::span<const ReadForm> read_forms() { return forms; }

const processor::FormChoice<ReadForm> &chosen_read_form() {
    static const processor::FormChoice<ReadForm> chosen =
        processor::choose_form<ReadForm>(forms, processor::this_processor(), "QUILMO_FORM", std::getenv("QUILMO_FORM"));
    return chosen;
}

} // namespace quilmo
