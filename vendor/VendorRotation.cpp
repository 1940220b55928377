#include "vendor/VendorRotation.h"

// Not wired in yet: detection keeps both vendor flags false, so neither step
// is ever called.
LONG RotateWithNvCpl(WPARAM /*nHotKeyId*/, int /*nDisplay*/) { return 0; }
void RotateWithAdl(WPARAM /*nHotKeyId*/, int /*nDisplay*/) {}
