// What a program must say when its form variable names a form it cannot run, for the program
// tests of both: names the build lacks (any case differs: names are exact), and a form the
// build carries that this processor does not run, where there is one.
#pragma once

#include "form_choice.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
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

// Under a processor model (the emulated presets), the forms of a program that it must run: a
// variable of the test run names them (PROCESSOR_MODEL_QUILMO_FORMS, ..._ZELVARIN_FORMS), in
// the list's order and from the model's own features, not from the program's check. Nothing
// where the tests run on a processor of their own.
inline std::optional<std::vector<std::string>> model_forms(const char *variable) {
    const char *names = std::getenv(variable);
    if (names == nullptr)
        return std::nullopt;
    std::vector<std::string> forms;
    for (std::string rest = names; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        forms.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return forms;
}

// The error lines a program must give under that model: for a name the build lacks, the list
// of exactly the model's forms; for each form the build carries beyond them, the refusal.
template <class Form>
std::vector<std::pair<std::string, std::string>> model_form_errors(std::span<const Form> forms,
                                                                   const std::vector<std::string> &runs) {
    std::string carried, running;
    for (const Form &form : forms)
        carried += (carried.empty() ? "" : ", ") + std::string(form.name);
    for (const std::string &name : runs)
        running += (running.empty() ? "" : ", ") + name;
    const std::string listed = "; the build has " + carried + ", of which this processor runs " + running;
    std::vector<std::pair<std::string, std::string>> errors = {{"none", "no form \"none\" in this build" + listed}};
    for (const Form &form : forms)
        if (std::find(runs.begin(), runs.end(), form.name) == runs.end())
            errors.emplace_back(form.name,
                                std::string("this processor cannot run the form \"") + form.name + "\"" + listed);
    return errors;
}

// The names of the forms that this processor runs, by the program's own check.
template <class Form>
std::vector<std::string> forms_that_run(std::span<const Form> forms) {
    std::vector<std::string> names;
    for (const Form &form : forms)
        if (processor::runs_here(form))
            names.emplace_back(form.name);
    return names;
}
