#pragma once
// The IM client's program entry: start-up, message loop and ordered
// shut-down, the command-line option table and the move of old user data.
//
// User-interface thread (the thread that enters the program).

#include <string>
#include <vector>

#include "runtime/CmdOptParser.h"

namespace parlix {

extern const CCmdOptParser::OPT_DES kOptionTable[];

// What a command line asks of the client.
struct StartOptions {
  bool hide = false;
  bool discard = false;  // only from the URL-encoded line under "--cmd"
  bool hasGameId = false;
  int gameId = 0;
};
StartOptions ParseStartOptions(const std::vector<std::u16string>& args);
// A whole command line, split as the shell splits it.
StartOptions ParseStartLine(const std::u16string& commandLine);

// Set by a start whose nested line holds "discard": the start-up update
// check is skipped. Cleared once a login result has been handled.
bool DiscardFlag();
void SetDiscardFlag(bool on);

// "Debug" switches of the application settings: set only when exactly "1".
bool DebugSwitch(const char16_t* key);

std::u16string FormatLogTime();
// The program's icon table from the pictures of the skin folder: 101 the
// program, 103 to 108 the presences, 109 and 110 the connecting frames.
void RegisterProgramIcons(const std::u16string& skinFolder);
void MigrateUserData();
void RunMessageLoop();

// The body of the entry; 0 on every path.
int RunParlix(const std::vector<std::u16string>& args);

}  // namespace parlix
