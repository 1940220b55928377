// The tests' own rule for starting programs under Wine (StartProcessOnWine):
// only a start that Wine ended before the program ran is made once more, it
// is recorded where the test command counts it, and no failure passes.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace plovidar_test {
namespace {

struct StartAgainCase {
    const char* name;
    std::vector<DWORD> errors;  // what each start answers: 0 starts the program
    BOOL result;
    DWORD lastError;  // after a failure
    size_t starts;
    size_t recorded;
};

// What CreateProcess answers when Wine ended the start, and when there is
// no such program.
const DWORD kEnded = ERROR_INTERNAL_ERROR;
const DWORD kMissing = ERROR_FILE_NOT_FOUND;

const StartAgainCase kStartAgainCases[] = {
    {"Started", {0}, TRUE, 0, 1, 0},
    {"EndedByWineThenStarted", {kEnded, 0}, TRUE, 0, 2, 1},
    {"EndedByWineTwice", {kEnded, kEnded}, FALSE, kEnded, 2, 1},
    {"NoSuchProgram", {kMissing, 0}, FALSE, kMissing, 1, 0},
    {"EndedByWineThenNoSuchProgram", {kEnded, kMissing}, FALSE, kMissing, 2, 1},
};

void PrintTo(const StartAgainCase& c, std::ostream* os) { *os << c.name; }

class StartAgain : public ::testing::TestWithParam<StartAgainCase> {
protected:
    // The record goes to a file of the test's own, and the test command's
    // record is given back afterwards.
    void SetUp() override {
        const char* old = std::getenv("PLOVIDAR_STARTS_AGAIN");
        m_old = old != nullptr ? old : "";
        char dir[MAX_PATH] = {};
        ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
        m_record = std::string(dir) + "plovidar-start-again-" +
                   std::to_string(GetCurrentProcessId()) + ".log";
        DeleteFileA(m_record.c_str());
        ASSERT_EQ(_putenv_s("PLOVIDAR_STARTS_AGAIN", m_record.c_str()), 0);
    }
    void TearDown() override {
        _putenv_s("PLOVIDAR_STARTS_AGAIN", m_old.c_str());
        DeleteFileA(m_record.c_str());
    }

    std::vector<std::string> RecordedLines() const {
        std::ifstream in(m_record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string m_old;
    std::string m_record;
};

TEST_P(StartAgain, OnlyAStartWineEndedIsMadeOnceMore) {
    const StartAgainCase& c = GetParam();
    size_t starts = 0;
    const BOOL result = StartProcessOnWine("\"X:\\prog.exe\" /U", [&] {
        const DWORD error = starts < c.errors.size() ? c.errors[starts] : ERROR_GEN_FAILURE;
        ++starts;
        SetLastError(error);
        return error == 0 ? TRUE : FALSE;
    });
    EXPECT_EQ(result, c.result);
    if (!c.result) {
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_EQ(starts, c.starts);
    const std::vector<std::string> lines = RecordedLines();
    ASSERT_EQ(lines.size(), c.recorded);
    for (const std::string& line : lines) {
        EXPECT_NE(line.find(": CreateProcess failed with error 1359 for \"X:\\prog.exe\" /U; "
                            "starting it once more"),
                  std::string::npos)
            << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, StartAgain, ::testing::ValuesIn(kStartAgainCases), CaseName());

}  // namespace
}  // namespace plovidar_test
