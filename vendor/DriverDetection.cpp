#include "vendor/DriverDetection.h"

// The vendor paths are not wired in yet: every system takes the
// display-settings path alone.
bool IsXpWithNvidia() { return false; }
bool IsXpWithAti() { return false; }
