// Where Wine answers otherwise than Windows, a check takes both, and says
// which is which: Windows' answer, or Wine's limit. A check that pinned
// Wine's answer alone would fail on Windows and again on the day Wine does
// what Windows does, and would read as if that answer were right. Each use
// says in a comment what Windows answers and why Wine does not.
//
//   EXPECT_TRUE(WindowsOrWineLimit(result, DISP_CHANGE_SUCCESSFUL,
//                                  DISP_CHANGE_BADMODE, "x11 cannot rotate"));
//
// Any other answer fails, naming both that were wanted.
#ifndef PLOVIDAR_TESTS_WINE_LIMITS_H
#define PLOVIDAR_TESTS_WINE_LIMITS_H

#include <gtest/gtest.h>

namespace plovidar_test {

template <typename T>
::testing::AssertionResult WindowsOrWineLimit(const T& got, const T& windows, const T& wine,
                                              const char* limit) {
    if (got == windows)
        return ::testing::AssertionSuccess() << "got " << got << ", Windows' answer";
    if (got == wine) {
        return ::testing::AssertionSuccess() << "got " << got << ", Wine's limit (" << limit << ")";
    }
    return ::testing::AssertionFailure()
           << "got " << got << ", wanted " << windows << " (Windows' answer) or " << wine
           << " (Wine's limit: " << limit << ")";
}

}  // namespace plovidar_test

#endif
