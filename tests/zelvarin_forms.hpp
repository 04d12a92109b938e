// Every scan form the build carries, and the tests' own (zelvarin_test_scan_forms.hpp), for test
// suites that run each of them in turn: the suite is a ScanFormTest instantiated with
// ZELVARIN_EVERY_SCAN_FORM, and the whole run goes through the form under test. A form this
// processor does not run is skipped, and says so.
#pragma once

#include "cell_scan.hpp"
#include "entry_routine.hpp"
#include "runtime.hpp"
#include "zelvarin_test_scan_forms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace zelvarin {
// Test names and messages show a form by its name.
inline void PrintTo(const ScanForm &form, std::ostream *out) { *out << form.name; }
} // namespace zelvarin

class ScanFormTest : public testing::TestWithParam<zelvarin::ScanForm> {
protected:
    void SetUp() override {
        if (!processor::runs_here(GetParam()))
            GTEST_SKIP() << "this processor does not run the " << GetParam().name << " form";
    }
};

#define ZELVARIN_EVERY_SCAN_FORM(suite)                                                                                \
    INSTANTIATE_TEST_SUITE_P(                                                                                          \
        EveryScanForm, suite, testing::ValuesIn(zelvarin_tests::test_scan_forms()),                                    \
        [](const testing::TestParamInfo<zelvarin::ScanForm> &info) { return std::string(info.param.name); })

struct FormRun {
    int status;
    std::uint64_t bulk_lines; // cell lines the bulk way took
};

inline FormRun run_with_form(const zelvarin::Platform &platform, const zelvarin::ScanForm &form) {
    auto runtime = std::make_unique<zelvarin::Runtime>();
    runtime->platform = &platform;
    runtime->scan = &form;
    const int status = zelvarin::entry_routine(*runtime);
    return {status, runtime->counts.bulk_lines};
}
