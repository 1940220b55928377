// Standard identifiers of the framework: commands, strings and window ids.
// Also included by resource scripts, so it holds nothing but #defines.
#pragma once

#define AFX_IDS_APP_TITLE   0xE000  // 57344: the application's name
#define AFX_IDS_IDLEMESSAGE 0xE001

#define ID_EDIT_CLEAR      0xE120
#define ID_EDIT_CLEAR_ALL  0xE121
#define ID_EDIT_COPY       0xE122
#define ID_EDIT_CUT        0xE123
#define ID_EDIT_FIND       0xE124
#define ID_EDIT_PASTE      0xE125
#define ID_EDIT_REPEAT     0xE128
#define ID_EDIT_REPLACE    0xE129
#define ID_EDIT_SELECT_ALL 0xE12A
#define ID_EDIT_UNDO       0xE12B
#define ID_EDIT_REDO       0xE12C
#define ID_WINDOW_SPLIT    0xE135
#define ID_APP_ABOUT       0xE140  // 57664
#define ID_APP_EXIT        0xE141  // 57665
#define ID_NEXT_PANE       0xE150
#define ID_PREV_PANE       0xE151

#define ID_INDICATOR_EXT  0xE700
#define ID_INDICATOR_CAPS 0xE701
#define ID_INDICATOR_NUM  0xE702
#define ID_INDICATOR_SCRL 0xE703
#define ID_INDICATOR_OVR  0xE704
#define ID_INDICATOR_REC  0xE705

#define AFX_IDW_PANE_FIRST 0xE900  // child id of a frame's client view

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
