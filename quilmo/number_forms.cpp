// The read forms, listed once, the plain form first and the widest last. Each form's file
// defines its entry: its name, the features it needs (for a fast form, from the target its
// code is compiled for) and its functions. The SSSE3 form is in every x86 build; the processor
// decides at start whether it runs.
#include "number_forms.hpp"

#include <cstdlib>

namespace quilmo {

extern const ReadForm plain_read_form, portable_read_form;
#if defined(__x86_64__) || defined(__i386__)
extern const ReadForm ssse3_read_form;
#endif

std::span<const ReadForm> read_forms() {
    // Copies made at the first call, from entries that are constant: set before anything runs.
    static const ReadForm forms[] = {
        plain_read_form,
        portable_read_form,
#if defined(__x86_64__) || defined(__i386__)
        ssse3_read_form,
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
