#pragma once
// A test's own agent in the centre "lq_center_name_": by default the IM
// client's end of the link. It records every message it receives.

#include <memory>
#include <string>
#include <vector>

#include "sharemem/ShareAgent.h"
#include "uikit/ShellTray.h"

class MainFrame;

namespace ldxtest {

// A centre of this test process alone: other runs on the machine (another
// worktree's tests) cannot take the IM client's name in it.
std::string PrivateCentre();

// The notification area of a main-window run: available unless a test says
// otherwise; it records the icons it shows.
class TestTray : public DuiLib::ITrayBackend {
 public:
  bool available = true;
  std::vector<UINT_PTR> shown;  // in the order shown, also each refresh
  std::vector<UINT_PTR> hidden;
  // The last icon shown: ARGB rows, its size and its tip.
  std::vector<DWORD> pixels;
  SIZE size{};
  DuiLib::CDuiString tip;
  bool IsAvailable() override { return available; }
  bool Show(UINT_PTR key, const std::vector<DWORD>& argb, int width, int height,
            const DuiLib::CDuiString& text) override {
    shown.push_back(key);
    pixels = argb;
    size = SIZE{width, height};
    tip = text;
    return available;
  }
  void Hide(UINT_PTR key) override { hidden.push_back(key); }
  bool Balloon(UINT_PTR, const DuiLib::CDuiString&, const DuiLib::CDuiString&, DWORD, UINT) override { return false; }
};
TestTray& Tray();

// Settings of a main-window run: the real skin, fresh settings, the agent
// joined to the private centre, an available test tray. False when the agent
// cannot join.
bool PrepareWindowRun();
// Points the fetched game list at a loopback address that refuses it at once,
// unless the test set its own. An unset address answers only after the fetch's
// delayed retries, and that late answer rebuilds every game record, racing
// whatever the test set by hand.
void UseRefusedGameList();
// Waits until the window has the fetched list's answer (its records rebuilt).
bool WaitForGameListAnswer(MainFrame* frame);
// The main window of a run, shown, its loading overlay ended; null when it
// cannot be made.
MainFrame* OpenMainWindow();
// Really closes the window (taking out the quit its end posts) and deletes it.
void CloseMainWindow(MainFrame* frame);
// Leaves the centre and drops the settings again.
void EndWindowRun();
// Where a test saves a window's PNG for people to look at.
std::u16string ShotPath(const char* name);

struct ReceivedMessage {
  int type;
  std::string wire;  // the message's wire form, for byte-exact checks
};

class CentrePeer : public CShareAgentListener {
 public:
  explicit CentrePeer(const char* name = "lq_im_name_", const std::string& centre = "lq_center_name_");
  ~CentrePeer() override;

  bool Joined() const { return m_agent && m_agent->InitError() == 0; }
  // Leaves the centre, as a program that ends does; only Joined() may follow.
  void Leave() { m_agent.reset(); }
  CShareAgent& Agent() { return *m_agent; }
  // Puts a message into the queue of the named agent.
  bool PutTo(const char* agentName, const CShareMsg& msg);
  bool PutToGameCentre(const CShareMsg& msg) { return PutTo("lq_tvlauncher_name_", msg); }
  // Messages of that type received so far.
  std::vector<ReceivedMessage> Of(int type) const;
  bool WaitForType(int type, size_t count = 1, int timeoutMs = 20000);
  void Clear() { m_received.clear(); }

  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg* reply) override;

  static std::string Wire(const CShareMsg& msg);

 private:
  std::unique_ptr<CShareAgent> m_agent;
  std::vector<ReceivedMessage> m_received;
};

}  // namespace ldxtest
