// The choice of a program's fast form, the same for both programs: each lists its forms once,
// the plain or portable one first and the widest last, every form with a name and the
// features it needs. A run takes the last form this processor runs, unless the environment
// variable of the program names one; a name the build does not carry, or one that does not
// run here, is an error that the program reports before it reads any input.
#pragma once

#include "features.hpp"

#include <span>
#include <string>
#include <string_view>

namespace processor {

template <class Form>
struct FormChoice {
    const Form *form; // never null: the widest that runs here, where the name was wrong
    std::string error;
};

// Whether this processor runs form.
template <class Form>
bool runs_here(const Form &form) {
    return has_all(this_processor(), form.needs);
}

template <class Form>
const Form &widest_form(std::span<const Form> forms, Features here) {
    for (std::size_t i = forms.size(); i-- > 1;)
        if (has_all(here, forms[i].needs))
            return forms[i];
    return forms[0];
}

// forced is the variable's value, or null where it is not set; set but empty, it chooses
// nothing either.
template <class Form>
FormChoice<Form> choose_form(std::span<const Form> forms, Features here, std::string_view variable,
                             const char *forced) {
    const Form &widest = widest_form(forms, here);
    if (forced == nullptr || *forced == '\0')
        return {&widest, {}};
    const Form *named = nullptr;
    std::string carried, runs_here;
    for (const Form &form : forms) {
        if (std::string_view(form.name) == forced)
            named = &form;
        carried += (carried.empty() ? "" : ", ") + std::string(form.name);
        if (has_all(here, form.needs))
            runs_here += (runs_here.empty() ? "" : ", ") + std::string(form.name);
    }
    if (named != nullptr && has_all(here, named->needs))
        return {named, {}};
    const std::string what = named == nullptr ? std::string("no form \"") + forced + "\" in this build"
                                              : std::string("this processor cannot run the form \"") + forced + "\"";
    return {&widest, std::string(variable) + ": " + what + "; the build has " + carried +
                         ", of which this processor runs " + runs_here};
}

} // namespace processor
