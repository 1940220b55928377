// The one bounded wait of the tests: asks `done` until it answers true or
// `timeoutMs` has passed, and answers whether it did. `done` is asked at
// least once, and once more as the time runs out, so a timeout of 0 is one
// look; between two asks the thread sleeps `pollMs`. A wait that must end
// early on some other event (a process ending) says so in `done` and the
// caller tells the two apart afterwards.
#ifndef PLOVIDAR_TESTS_WAIT_UNTIL_H
#define PLOVIDAR_TESTS_WAIT_UNTIL_H

#include <windows.h>

namespace plovidar_test {

template <typename Done>
bool WaitUntil(DWORD timeoutMs, Done done, DWORD pollMs = 10) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        const bool late = ::GetTickCount64() >= deadline;
        if (done()) return true;
        if (late) return false;
        ::Sleep(pollMs);
    }
}

}  // namespace plovidar_test

#endif
