#pragma once
// Numbers shared by the IM library and its callers: events, login result categories, presence states
// and the numbered settings the server keeps.

#include "runtime/ProtoValue.h"

enum IMEventId : unsigned long {
  IMEVT_LOGIN_RESULT = 1,
  IMEVT_SELF_INFO_CHANGED = 2,
  IMEVT_SYS_CONFIG_LOADED = 3,
  IMEVT_OPERATION_FAILED = 4,
  IMEVT_USER_DATA_READY = 5,
  IMEVT_FRIEND_LIST_LOADED = 6,
  IMEVT_CONTACT_DB_READY = 8,
  IMEVT_CONTACT_DB_RELOAD = 9,
  IMEVT_FRIEND_TYPE_CHANGED = 10,
  IMEVT_FRIEND_REMOVED = 11,
  IMEVT_USER_INFO_CHANGED = 12,
  IMEVT_ZONE_TIPS_RESULT = 13,
  IMEVT_FIND_FRIENDS_RESULT = 14,
  IMEVT_FRIEND_APPLY_RECEIVED = 15,
  IMEVT_FRIEND_APPLY_RESULT = 16,
  IMEVT_FRIEND_APPLY_DONE = 17,
  IMEVT_FRIEND_RECOMMEND_RESULT = 18,
  IMEVT_USER_FRIENDS_RESULT = 19,
  IMEVT_COMM_PLAYED_GAMES_RESULT = 20,
  IMEVT_USER_SKIN_RESULT = 21,
  IMEVT_TMP_GROUP_CREATED = 22,
  IMEVT_TMP_GROUP_INFO_CHANGED = 23,
  IMEVT_TMP_GROUP_MEMBER_JOINED = 24,
  IMEVT_TMP_GROUP_REMOVED = 25,
  IMEVT_TMP_GROUP_MEMBER_LEFT = 26,
  IMEVT_GROUP_INFO_CHANGED = 27,
  IMEVT_GROUP_MEMBER_CHANGED = 28,
  IMEVT_GROUP_CHAT_DLG_CREATED = 29,  // raised by the client
  IMEVT_GROUP_REMOVED = 30,
  IMEVT_GROUP_MEMBER_REMOVED = 31,
  IMEVT_GROUP_APPLY = 33,
  IMEVT_SEARCH_GROUP_RESULT = 37,
  IMEVT_GROUP_RECOMMEND_RESULT = 38,
  IMEVT_FRIEND_MSG = 56,
  IMEVT_FRIEND_OFFLINE_MSG = 57,
  IMEVT_GROUP_MSG = 58,
  IMEVT_TMP_GROUP_MSG = 59,
  IMEVT_FACTION_MSG = 60,
  IMEVT_CHAT_NOTICE = 63,
  IMEVT_ONLINE_STATE_CHANGED = 65,
  IMEVT_SYSTEM_MSG = 67,
  IMEVT_WEB_LOGIN_RESULT = 68,
  IMEVT_GAME_LOGIN_RESULT = 69,
  IMEVT_UPLOAD_IMG_RESULT = 75,
  IMEVT_DOWNLOAD_COMPLETE = 77,
  IMEVT_DOWNLOAD_PROGRESS = 78,
  IMEVT_MODIFY_SELF_INFO_RESULT = 79,
  IMEVT_FACTION_GROUP_REMOVED = 80,
  IMEVT_FACTION_GROUP_ADDED = 81,
  IMEVT_FACTION_GROUP_INFO_CHANGED = 82,
  IMEVT_FACTION_MEMBER_CHANGED = 83,
  IMEVT_FACTION_ROLE_CHOSEN = 84,
  IMEVT_SELF_LEVEL_CHANGED = 85,
  IMEVT_MAIL_LOGIN_RESULT = 86,
  IMEVT_MAIL_LOGIN_RESULT_EX = 87,
  IMEVT_MAIL_UNREAD_COUNT = 88,  // never raised: no mail service
  IMEVT_ZONE_NEW_FEED = 89,      // raised by the client (circle mark)
  IMEVT_UNREAD_BADGE_COUNT = 90, // never raised: no circle service
  IMEVT_FEATURE_SWITCHES = 91,
  IMEVT_TRAY_PUSH_MSG = 93,
  IMEVT_TRAY_PUSH_WEB = 94,
  IMEVT_GAME_FRIEND_RECOMMEND = 97,
  IMEVT_GAME_FRIEND_RECOMMEND_REMOVED = 98,
  // An own message the server refused after taking it: param1 its kind (MSG_KIND_*), param2 the
  // conversation's id, {"strLocalId", "ui8Kind", "ui32Id", "strMsg" the server's reason}.
  IMEVT_MSG_SEND_FAILED = 102,
  // Raised by the client itself.
  IMEVT_LIVE_ROOM_OPENED = 99,
  IMEVT_LIVE_ROOM_CLOSED = 100,
  IMEVT_OPEN_MESSAGE_SETTINGS = 101,
};

// Param1 of IMEVT_GROUP_APPLY.
enum IMGroupApplyKind : unsigned int {
  GROUP_APPLY_REQUEST = 0,   // someone asks to join a group we manage
  GROUP_APPLY_INVITE = 1,    // we are invited
  GROUP_APPLY_HANDLED = 2,   // another manager answered a request
};

// "calltype" of uploads and downloads.
enum IMFileCallType : unsigned int {
  FILE_CALL_USER_HEAD = 2,
  FILE_CALL_GROUP_HEAD = 3,
  FILE_CALL_FACTION_HEAD = 4,
  FILE_CALL_SKIN = 6,
  FILE_CALL_BUBBLE = 7,
};

// Login result categories (param1 of IMEVT_LOGIN_RESULT).
enum IMLoginCategory : unsigned int {
  IMLOGIN_OK = 0,
  IMLOGIN_NETWORK = 1,  // unreachable, TLS or stream failure; param2 the cause
  IMLOGIN_SERVER = 3,   // the server refused; param2 the code below
};
enum IMLoginCode : int {
  IMLOGIN_CODE_BAD_PASSWORD = 203,
  IMLOGIN_CODE_LIMITED = 2004,
  IMLOGIN_CODE_DISABLED = 2005,
  // Causes of category 1 besides system error numbers.
  IMLOGIN_CODE_TLS = 8001,
  IMLOGIN_CODE_STREAM = 8002,
  IMLOGIN_CODE_BAD_ADDRESS = 8003,
};

// Reasons of IMEVT_ONLINE_STATE_CHANGED.
enum IMOfflineReason : unsigned int {
  IMOFFLINE_SIGNED_IN_ELSEWHERE = 1,
  IMOFFLINE_LINK_LOST = 2,
  IMOFFLINE_LOGOUT = 3,
  IMOFFLINE_LOGOUT_SWITCH = 4,
};

// Presence states (the state byte of user_info).
enum IMUserState : unsigned char {
  IMSTATE_OFFLINE = 0,
  IMSTATE_ONLINE = 1,
  IMSTATE_AWAY = 2,
  IMSTATE_BUSY = 3,
  IMSTATE_INVISIBLE = 5,
  IMSTATE_GAMING = 6,
};

// Numbered settings the server keeps (CIMSysCfgMgr).
enum IMSysCfgId : unsigned int {
  SYSCFG_PRIVATE_RECOMMEND_SELF = 257,
  SYSCFG_REFUSE_ALL_APPLY = 258,
  SYSCFG_SHOW_FRIENDS = 259,
  SYSCFG_SHOW_GAMING = 260,
  SYSCFG_TRAY_CLICK = 261,
  SYSCFG_BUBBLE_ID = 262,
  SYSCFG_SKIN_ID = 263,
  SYSCFG_RECENT_HEADS = 264,
  SYSCFG_VIEW_FLAGS = 265,
  SYSCFG_USE_SELF_SKIN = 273,
  SYSCFG_FONT_SIZE = 274,
  SYSCFG_TAB_ORDER = 277,
  SYSCFG_SPEAK_HOTKEY = 279,
  SYSCFG_ALERT_SOUND = 513,
  SYSCFG_AUDIO_TO_TEXT = 517,
  SYSCFG_PUSH_WEB = 518,
};

// The default category of friends (roster items without a group).
inline constexpr unsigned int kDefaultFriendType = 101;

class IMEventListener {
 public:
  virtual ~IMEventListener() = default;
  // Always on the user-interface thread. Records the event names stay valid until the next event.
  virtual void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) = 0;
};
