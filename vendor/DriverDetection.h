// Which vendor rotation paths apply: decided once, when the frame is created.
#pragma once

// Windows XP with NVIDIA's driver interface (NVAPI) initialising.
bool IsXpWithNvidia();
// Windows XP with the ATI display library loadable.
bool IsXpWithAti();
