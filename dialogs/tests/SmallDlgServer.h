#pragma once
// The small windows' tests against the real IM library: one private server per
// test program with a small world, and the process's own session (the one the
// windows call through IMMain::Instance) signed in as alice. What the session
// sends is recorded from its stream log, so a test can tell what went out and
// what did not.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

#include "messra/IMMain.h"
#include "messra_server/MessraServer.h"
#include "TestSupport.h"

namespace dialogstest {

inline constexpr std::uint32_t kAlice = 10001, kBob = 10002, kCarol = 10003, kDave = 10004, kErin = 10005;
// alice owns kOwnGroup (bob and carol are members); dave owns kOtherGroup, where alice and carol are
// plain members and erin manages; kTmpGroup is alice's discussion with a long name.
inline constexpr std::uint32_t kOwnGroup = 20001, kOtherGroup = 20002, kTmpGroup = 30001;

class SmallServer {
 public:
  // Starts the server and signs alice in (once per process); false with a reason.
  static bool SignIn(std::string* why);
  static messra_server::MessraServer& Server();

  // Stanzas the session has sent since the last Mark.
  static void Mark();
  static std::vector<std::string> SentSinceMark();
  // Waits until everything asked of the session before has gone out: it asks
  // for something harmless and waits for that request in the stream.
  static bool Flush();
  // Whether a stanza sent since the mark holds every one of the pieces.
  static bool SentWith(const std::vector<std::string>& pieces);
};

// Records the IM events of the process's session while it lives.
class EventLog : public IMEventListener {
 public:
  struct Event {
    unsigned long id;
    unsigned int p1;
    long p2;
    ProtoValue data;
  };
  EventLog();
  ~EventLog() override;
  void OnIMEvent(unsigned long event, unsigned int p1, long p2, const ProtoValue& data) override;
  // Waits for an event `id` whose parameters match (a 0 matches any).
  bool WaitFor(unsigned long id, unsigned int p1 = 0, long p2 = 0, int ms = kServerWaitMs);
  bool Seen(unsigned long id) const;
  std::vector<Event> events;
};

// Closes what a test opened, however it ends.
class OpenWindows {
 public:
  ~OpenWindows();
  HWND Add(HWND h) {
    m_handles.push_back(h);
    return h;
  }

 private:
  std::vector<HWND> m_handles;
};

// The text of a window's named control.
std::u16string ControlText(HWND h, const char16_t* name);
bool ControlVisible(HWND h, const char16_t* name);
// The window as a PNG under the shots folder.
bool Shot(HWND h, const char* name);
// The bubble tip's text while it shows, else empty.
std::u16string BubbleText();
// Waits for the window to be gone.
bool Gone(HWND h);
// Runs the loop for a while, for things that must not happen.
void Settle(int ms = 300);

// A test of the suite's windows with alice signed in.
class SignedInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(SmallServer::SignIn(&why)) << why;
    SmallServer::Mark();
  }
};

}  // namespace dialogstest
