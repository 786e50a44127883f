#pragma once
// Private window messages of the IM client and the dialogs library. Both take
// the numbers from here: a window of either side may receive the other's.
// Menu replies carry the item id in wParam and the item's data in lParam.
// Pointers in lParam of sent messages are valid only during the send.
//
// Plain decimal numbers on purpose: the configuration library defines
// WM_SKIN_CHANGED the same way, and a macro may be repeated only verbatim.

#include "platform/WinTypes.h"

#define WM_TRAY_NOTIFY 1125           // tray icon callback; the tray popup's chosen row
#define WM_TRAY_MENU_CMD 1126         // tray menu
#define WM_MAIN_MENU_CMD 1127         // main menu of the main window
#define WM_MENU_CMD_1128 1128         // a further menu of the main window
#define WM_GROUP_TAB_MENU_CMD 1129    // group-tab menu
#define WM_STATUS_MENU_CMD 1130       // online-status menu
#define WM_LOGIN_MENU_CMD 1131        // login view and system drop-down menu
#define WM_RICHEDIT_MENU_CMD 1133     // common rich-edit menu: wParam command, lParam the rich edit
#define WM_FRIEND_MENU_CMD 1134       // friend context menu
#define WM_USERINFO_MENU_CMD 1135     // profile window menu
#define WM_GROUP_MENU_CMD 1136        // group context menu
#define WM_RECENT_MENU_CMD 1137       // recent-contact menu
#define WM_MEMBER_MENU_CMD 1138       // member menu of the group windows
#define WM_FRIEND_REC_MENU_CMD 1140   // friend-recommendation row menu
#define WM_MSG_SETTING_MENU_CMD 1141  // message-settings menu of the tray windows (command 133)
#define WM_INVITE_RESULT 1143         // sent: wParam invite type, lParam the chosen user numbers
#define WM_BIRTHDAY_PICKED 1144       // sent: lParam month (low 16 bits) and day (high 16 bits), from 1
#define WM_CALENDAR_DATE_PICKED 1147  // sent: lParam three 32-bit integers year, month, day
#define WM_CALENDAR_CLOSED 1148       // sent when the calendar window is gone
#define WM_CALENDAR_NOTIFY 1149       // sent after the shown month changed; lParam as 1147
#define WM_SEARCH_RESULT_CHOSEN 1150  // sent: wParam 0 a row was chosen, 1 the popup closes
#define WM_CAPTURE_DONE 1152          // sent once the capture is on the clipboard
#define WM_BUBBLE_SHOW 1153           // posted by the bubble tip to its window
#define WM_LOGIN_FAIL_PROMPT 1154     // posted: lParam a ProtoValue with "strMsg"
#define WM_SKIN_CHANGED 1155          // from outside when the skin changes
#define WM_EDIT_NICKNAME 1161         // from outside: lParam 2 or 10 opens the nickname editor
#define WM_WEB_LOAD_FINISHED 1163     // web-view handler: wParam the handler, lParam 0 loaded

// Commands of the common rich-edit menu.
#define IDM_RICHEDIT_COPY 118
#define IDM_RICHEDIT_CUT 119
#define IDM_RICHEDIT_PASTE 120
#define IDM_RICHEDIT_SELECT_ALL 122
#define IDM_RICHEDIT_SAVE_IMAGE 123

// Registered once while the library is loaded. The web window's handler
// reports with it: lParam 0 loaded, -999 ignore this notice, else failed.
extern UINT WebkitLoadUrlFinished;
