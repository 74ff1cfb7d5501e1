// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e_suite.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>

#include "netns_pair.hpp"

namespace corvane::e2e {

namespace {

// Runs the scenarios in the background and hands their records to the tests. Before the first
// test, the global environment starts one asynchronous run for each scenario whose suite is
// selected; a test's SetUp() then looks up its suite name and blocks until that record is ready.
// Tests of one suite share the same finished record and read it through a const pointer, so the
// environment must outlive them.
constexpr double kWaitSlack = 60;  // beyond a scenario's limit before its test gives up

bool ci_mode() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

bool suite_selected(const std::string& name) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite* suite = unit.GetTestSuite(i);
        // should_run() reflects the test filter, so filtered-out suites cost no scenario run.
        if (name == suite->name() && suite->should_run()) return true;
    }
    return false;
}

class ScenarioEnvironment : public testing::Environment {
public:
    void SetUp() override {
        available_ = namespaces_available(why_);
        if (!available_) return;
        // Comes before the first launch, so the cleanup cannot overlap a running scenario.
        remove_stale_namespaces();
        // launch::async forces a thread of its own; a deferred task would never become ready in
        // wait_for(). share() lets several tests read one result.
        for (const ScenarioSpec& spec : all_scenarios())
            if (suite_selected(spec.name))
                runs_[spec.name] = {spec.limit, std::async(std::launch::async, run_scenario, spec).share()};
    }
    void TearDown() override {
        for (auto& [name, run] : runs_) run.result.wait();
    }

    bool available() const { return available_; }
    const std::string& why() const { return why_; }

    // The record of a scenario once it has finished; null when it was not started or overran.
    const ScenarioRecord* record(const std::string& name) {
        auto it = runs_.find(name);
        if (it == runs_.end()) return nullptr;
        // Counted from this call, not from the scenario's start: a limit of 30 s allows up to 90 s
        // more.
        const auto limit = std::chrono::duration<double>(it->second.run_time + kWaitSlack);
        if (it->second.result.wait_for(limit) != std::future_status::ready) return nullptr;
        // The record lives in the shared state held by runs_, so the pointer stays valid while the
        // environment exists.
        return &it->second.result.get();
    }

private:
    struct Run {
        double run_time = 0;
        std::shared_future<ScenarioRecord> result;
    };
    bool available_ = false;
    std::string why_;
    std::map<std::string, Run> runs_;
};

// Registered during static initialisation, before the tests run; GoogleTest takes ownership and
// deletes it.
ScenarioEnvironment* const environment =
    static_cast<ScenarioEnvironment*>(testing::AddGlobalTestEnvironment(new ScenarioEnvironment));

}  // namespace

void ScenarioTest::SetUp() {
    if (!environment->available()) {
        if (ci_mode()) FAIL() << environment->why() << " (CI=true: the end-to-end tests must run)";
        GTEST_SKIP() << environment->why();
    }
    const std::string suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    record_ = environment->record(suite);
    // The null check must come first, as the following assertions read through record_.
    ASSERT_NE(record_, nullptr) << "scenario " << suite << " is not defined or did not finish in time";
    ASSERT_TRUE(record_->ok) << "scenario " << suite << " could not run: " << record_->error;
    ASSERT_TRUE(record_->reached_end) << "scenario " << suite << " did not come to its end within its limit of "
                                      << record_->limit << " s: it waited for the " << record_->unreached;
}

void ScenarioTest::TearDown() {
    const char* verbose = std::getenv("CORVANE_E2E_VERBOSE");
    // TearDown() also runs after a skipped or failed SetUp(), when record_ may still be null.
    if (record_ != nullptr && (HasFailure() || (verbose != nullptr && *verbose == '1')))
        std::printf("--- what scenario %s printed (seconds since the simulators started) ---\n%s",
                    testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                    transcript(*record_).c_str());
}

}  // namespace corvane::e2e
