/*
 * Keeps one mutex-guarded record of the current test and its latest step, so that one thread can
 * describe what another was last doing.
 */
#include "step.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace plovidar_test {

namespace {

struct Steps {
    std::mutex lock;
    bool inTest = false;  // only a test program's steps are said
    std::string test;
    ULONGLONG began = GetTickCount64();
    std::string last = "(none yet)";
    ULONGLONG lastAt = began;
    StateReport report = nullptr;
};

// Built on the first call, which C++11 makes safe when threads race to it.
Steps& TheSteps() {
    static Steps steps;
    return steps;
}

}  // namespace

void BeginSteps(const std::string& test) {
    Steps& s = TheSteps();
    std::lock_guard<std::mutex> hold(s.lock);
    s.inTest = true;
    s.test = test;
    // Equal times make a test without steps read "(none yet)' at +0 ms".
    s.began = s.lastAt = GetTickCount64();
    s.last = "(none yet)";
}

void Step(const std::string& what) {
    Steps& s = TheSteps();
    ULONGLONG since = 0;
    {
        // Held for the record only: a blocked standard output then cannot stall DescribeLastStep.
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.inTest) return;
        s.last = what;
        s.lastAt = GetTickCount64();
        since = s.lastAt - s.began;
    }
    std::printf("[ STEP     ] +%llu ms %s\n", since, what.c_str());
    std::fflush(stdout);
}

std::string DescribeLastStep() {
    Steps& s = TheSteps();
    std::lock_guard<std::mutex> hold(s.lock);
    const ULONGLONG now = GetTickCount64();
    // Whole seconds round down: 1999 ms reads "1 s ago".
    return (s.test.empty() ? std::string("(no test)") : s.test) + ": last step '" + s.last +
           "' at +" + std::to_string(s.lastAt - s.began) + " ms, " +
           std::to_string((now - s.lastAt) / 1000) + " s ago";
}

void SetStateReport(StateReport report) {
    Steps& s = TheSteps();
    std::lock_guard<std::mutex> hold(s.lock);
    s.report = report;
}

std::string ReportState() {
    StateReport report = nullptr;
    {
        Steps& s = TheSteps();
        std::lock_guard<std::mutex> hold(s.lock);
        // Copied out and called unlocked, since a report that calls Step would otherwise lock the
        // non-recursive mutex twice.
        report = s.report;
    }
    return report != nullptr ? report() : std::string();
}

}  // namespace plovidar_test
