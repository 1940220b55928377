// The two hot keys: Ctrl+Alt+Up asks for the normal orientation, Ctrl+Alt+Down
// for the picture turned upside down. Registered by the frame; the identifier
// comes back as the wParam of WM_HOTKEY.
#pragma once

#define ID_HOTKEY_NORMAL   10  // Ctrl+Alt+Up: 0 degrees
#define ID_HOTKEY_INVERTED 20  // Ctrl+Alt+Down: 180 degrees
