// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The scenarios run in parallel, each in its own namespace pair, from the
// moment the test program starts; each test suite waits for its scenario and
// checks what it recorded. A suite is named after its scenario.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "scenarios.hpp"

namespace corvane::e2e {

class ScenarioTest : public testing::Test {
protected:
    // Skips (or, with CI=true, fails) without namespaces; waits for the scenario.
    void SetUp() override;
    // A failed test (any test with CORVANE_E2E_VERBOSE=1) shows everything its scenario printed, in time order.
    void TearDown() override;
    const ScenarioRecord& run() const { return *record_; }

private:
    const ScenarioRecord* record_ = nullptr;
};

// A measured figure: in the test's XML properties and as a "[ figure   ]" line.
inline void report_figure(const std::string& name, const std::string& value) {
    testing::Test::RecordProperty(name, value);
    std::printf("[ figure   ] %s: %s\n", name.c_str(), value.c_str());
}

}  // namespace corvane::e2e
