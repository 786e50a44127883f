#pragma once
// Shared by the tests of the profile, request and group windows: the data
// manager set up as a signed-in user (without a server, or signed in to a
// private server for real), the requests the windows make as the IM
// library's test hook records them, fixed clocks and the windows' controls.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "runtime/ProtoValue.h"
#include "uikit/ControlUI.h"
#include "uikit/PaintManagerUI.h"

#include "KitTestSupport.h"

namespace messra_server {
class MessraServer;
}

namespace profiletest {

constexpr std::uint32_t kSelf = 10001;

// 2026-06-15 12:00 in the test's zone (UTC+8, no daylight saving).
constexpr std::uint32_t kJune2026 = 1781496000;

// One request the IM library was asked for.
struct Request {
  std::string name;
  ProtoValue value;
};

// Records every request while it lives.
class RequestLog {
 public:
  RequestLog();
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  std::vector<Request> Named(const std::string& name) const;
  const std::vector<Request>& All() const { return *m_requests; }
  void Clear() { m_requests->clear(); }

 private:
  std::shared_ptr<std::vector<Request>> m_requests;
};

// The data manager of a signed-in user kSelf ("Self"), with nobody else and
// no server; connected or not as asked. The clock is moved to `now`.
void ResetData(bool connected, std::uint32_t now = kJune2026);
// Fixes the local zone of the process (UTC+8) for dates and ages.
void UseChinaZone();
// A user record in the data manager, a friend when asked.
user_info& AddUser(std::uint32_t uid, const std::u16string& nick, bool isFriend = false);
// Loads the geography, word filter and game table shipped with the skin.
void LoadUtilityData();

// The named control of a window, or null.
DuiLib::CControlUI* Control(HWND hWnd, const char16_t* name);
std::u16string Text(HWND hWnd, const char16_t* name);
bool Visible(HWND hWnd, const char16_t* name);
// Sends a notification as the control would.
void Notify(HWND hWnd, const char16_t* name, const char16_t* type, WPARAM wParam = 0);
// Runs the window loop until queued IM events and posted messages are served.
void Drain();
// Saves the window under the shots folder.
bool Shot(HWND hWnd, const char* name);
// Closes every window of the process and serves the loop until they are gone.
void CloseAllWindows();

// A suite signed in to a private server as alice (kSelf) through the
// library's default session, the one the windows use. The world: alice and
// bob are friends; carol and dave know nobody; dave owns group 20001
// "Raiders", which nobody else is in.
class ServerSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  static messra_server::MessraServer& server() { return *s_server; }
  static inline messra_server::MessraServer* s_server = nullptr;
};

}  // namespace profiletest
