#pragma once
// Message numbers of the agent link between the IM client ("lq_im_name_"),
// the game centre ("lq_tvlauncher_name_") and the skin plug-in
// ("lq_plugin_skin_"), shared by both programs so that they cannot drift apart.
// I2T: client to game centre; T2I: game centre to client; P2I and I2P: skin
// plug-in and client; X2I: a program outside the suite to the client.

// Sent by the client to the game centre.
enum : int {
  TM_I2T_IM_READY = 0x100,  // reserved: never sent
  TM_I2T_LOGIN_COMPLETED = 0x202,
  TM_I2T_PLAYED_FRIEND_NUM = 0x204,
  TM_I2T_ONLINE_FRIEND_COUNT = 0x308,
  TM_I2T_SELF_INFO = 0x3FF,
  TM_I2T_SHOW_IM = 0x400,
  TM_I2T_SHOW_LAUNCHER = 0x402,
  TM_I2T_QUIT = 0x404,
  TM_I2T_OPEN_CONFIG = 0x406,
  TM_I2T_LOGOUT = 0x408,
  TM_I2T_OPEN_HOTKEY_CONFIG = 0x409,
  TM_I2T_UNREAD_COUNT = 0x502,
  TM_I2T_SYSCFG_CHANGED = 0x602,
  TM_I2T_GAME_LOGIN_RESULT = 0x604,
  TM_I2T_TOGGLE_LAUNCHER = 0x701,
  TM_I2T_HEARTBEAT = 0xF00,
};

// Received by the client.
enum : int {
  TM_T2I_CHANGE_STATUS = 0x303,
  TM_T2I_QUIT = 0x403,
  TM_T2I_LOGOUT = 0x407,
  TM_T2I_POP_CHAT = 0x501,
  TM_T2I_MODIFY_SYSCFG = 0x601,
  TM_X2I_GAME_LOGIN = 0x603,
  TM_T2I_HEARTBEAT = 0xF01,
  TM_T2I_RESEND_ALL = 0xF03,
  TM_T2I_STOP_WATCHDOG = 0xF05,
  TM_P2I_APPLY_SKIN = 0x1001,
  TM_P2I_APPLY_BUBBLE = 0x1003,
  TM_P2I_SET_FONT_SIZE = 0x1013,
  TM_P2I_SET_USE_SELF_SKIN = 0x1015,
};

// The client's answers to the skin plug-in.
enum : int {
  TM_I2P_SKIN_RESULT = 0x1008,
  TM_I2P_BUBBLE_RESULT = 0x100A,
};
