// What a test is doing, said as it goes, so that a test that fails or runs
// out of time shows its last step: every step is written to standard output
// at once ("[ STEP     ] +1234 ms text"), and the watchdog of the test
// programs (gtest_main.cpp) names the last one when a run nears its limit.
#pragma once

#include <string>

namespace plovidar_test {

// A new test begins: step times count from now.
void BeginSteps(const std::string& test);

// Says a step now, with the time since the test began; nothing outside a
// test (the benchmark shares the helpers that say steps).
void Step(const std::string& what);

// The test that runs and its last step, with how long ago it began:
// "About.Opens: last step 'waiting for the About box' at +1234 ms, 95 s ago".
std::string DescribeLastStep();

// A description of the world beyond the test program that the watchdog
// prints when a run nears its time limit: the copies of the program under
// test, their windows, the keys and the mutex. Set once by the program's
// own support code; none by default.
using StateReport = std::string (*)();
void SetStateReport(StateReport report);
std::string ReportState();

}  // namespace plovidar_test
