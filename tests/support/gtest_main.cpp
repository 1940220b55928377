// The main of every test program. GoogleTest's own ends with 0 when the cases
// it ran passed or skipped, and CTest could then tell a skip only by the
// "[  SKIPPED ]" in the output, which a run of a whole table also shows when
// another row of it failed. Here a run in which something skipped and
// nothing failed ends with an exit code of its own, which CTest's
// SKIP_RETURN_CODE reads (PLOVIDAR_SKIPPED_EXIT_CODE, given by the build);
// a run in which anything failed still ends with 1.
//
// A run that fails must say where it stopped: the output is unbuffered, so
// whatever the program wrote is in the log however it ends, and each test's
// steps (step.h) are timed from its start. A watchdog ends a run that nears
// the time limit CTest gives it (PLOVIDAR_TIME_LIMIT, in seconds, set by the
// build beside the limit), after printing the test's last step and the state
// of the program under test; CTest would otherwise kill it without a word.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "step.h"

namespace {

class StepsPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        plovidar_test::BeginSteps(std::string(test.test_suite_name()) + "." + test.name());
    }
};

// Written straight to the handle: the C run time's stream lock may be held
// by the thread that hangs.
void Say(const std::string& line) {
    const std::string text = "[ WATCHDOG ] " + line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// Ends the run some seconds before the limit: a tenth of it, at least five.
void StartWatchdog() {
    const char* text = std::getenv("PLOVIDAR_TIME_LIMIT");
    const long limit = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    if (limit <= 0) return;
    const long margin = limit / 10 > 5 ? limit / 10 : 5;
    const long after = limit > margin ? limit - margin : 1;
    std::thread([limit, after] {
        Sleep(static_cast<DWORD>(after) * 1000);
        Say(std::to_string(after) + " s of the " + std::to_string(limit) +
            " s this run may take have passed; ending it");
        // First what needs no other process: the state below asks Windows.
        Say(plovidar_test::DescribeLastStep());
        const std::string state = plovidar_test::ReportState();
        if (!state.empty()) Say("state: " + state);
        Say("the run ends here, failed");
        TerminateProcess(GetCurrentProcess(), 1);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StepsPerTest);
    StartWatchdog();
    const int result = RUN_ALL_TESTS();
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
        return PLOVIDAR_SKIPPED_EXIT_CODE;
    }
    return result;
}
