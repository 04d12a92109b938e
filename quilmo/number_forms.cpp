// The read forms, listed once, the plain form first and the widest last. Each form's file
// defines its entry: its name, the features it needs (for a fast form, from the target its
// code is compiled for) and its functions. The SSSE3 form is in every x86 build, the AVX-512
// form in the x86-64 builds; the processor decides at start whether each runs.
#include "number_forms.hpp"

#include <cstdlib>

namespace quilmo {

extern const ReadForm plain_read_form, portable_read_form;
#if defined(__x86_64__) || defined(__i386__)
extern const ReadForm ssse3_read_form;
#endif
// Not in a 32-bit build: the AVX-512 form counts, shifts and extracts the bits of a 64-byte
// window as 64-bit words, which a 32-bit target splits over pairs of its few general
// registers, and it keeps over twenty vector values live where that target has eight vector
// registers.
#if defined(__x86_64__)
extern const ReadForm avx512_read_form;
#endif

std::span<const ReadForm> read_forms() {
    // Copies made at the first call, from entries that are constant: set before anything runs.
    static const ReadForm forms[] = {
        plain_read_form,
        portable_read_form,
#if defined(__x86_64__) || defined(__i386__)
        ssse3_read_form,
#endif
#if defined(__x86_64__)
        avx512_read_form,
#endif
    };
    return forms;
}

const processor::FormChoice<ReadForm> &chosen_read_form() {
    static const processor::FormChoice<ReadForm> chosen = processor::choose_form<ReadForm>(
        read_forms(), processor::this_processor(), "QUILMO_FORM", std::getenv("QUILMO_FORM"));
    return chosen;
}

} // namespace quilmo
