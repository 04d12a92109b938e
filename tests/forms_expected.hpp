// What a program must say when its form variable names a form it cannot run, for the program
// tests of both: names the build lacks (any case differs: names are exact), and a form the
// build carries that this processor does not run, where there is one.
#pragma once

#include "form_choice.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

// Pairs of the variable's value and the error line after "VARIABLE: ".
template <class Form>
std::vector<std::pair<std::string, std::string>> form_errors(std::span<const Form> forms, const std::string &unknown,
                                                             const std::string &wrong_case) {
    std::string carried, runs;
    const Form *not_here = nullptr;
    for (const Form &form : forms) {
        carried += (carried.empty() ? "" : ", ") + std::string(form.name);
        if (processor::runs_here(form))
            runs += (runs.empty() ? "" : ", ") + std::string(form.name);
        else
            not_here = &form;
    }
    const std::string listed = "; the build has " + carried + ", of which this processor runs " + runs;
    std::vector<std::pair<std::string, std::string>> errors = {
        {unknown, "no form \"" + unknown + "\" in this build" + listed},
        {wrong_case, "no form \"" + wrong_case + "\" in this build" + listed},
    };
    if (not_here != nullptr)
        errors.emplace_back(not_here->name,
                            std::string("this processor cannot run the form \"") + not_here->name + "\"" + listed);
    return errors;
}
