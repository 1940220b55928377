// Identifiers of the program's own resources.
#pragma once

#define IDD_ABOUTBOX  100  // About dialog template
#define IDR_MAINFRAME 128  // the frame's title string, menu, accelerators, icon
