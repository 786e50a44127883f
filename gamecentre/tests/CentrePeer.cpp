/*
 * Lets tests talk to the game centre as another share agent and run its real main window in a
 * controlled setting. A CentrePeer records each incoming message as type and bytes, which Of and
 * WaitForType then search. PrepareWindowRun comes first, then OpenMainWindow and CloseMainWindow,
 * and EndWindowRun undoes the shared set-up.
 */
#include "CentrePeer.h"

#include <unistd.h>

#include "AppSettings.h"
#include "IMAgent.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "TVMsgBoxDlg.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "runtime/CodeConversion.h"
#include "platform/Window.h"
#include "runtime/MainThread.h"
#include "uikit/WinCursor.h"

namespace ldxtest {

// The process id keeps test programs running at the same time out of each other's centre.
std::string PrivateCentre() { return "ldx_test_" + std::to_string(getpid()) + "_"; }

CentrePeer::CentrePeer(const char* name, const std::string& centre)
    : m_agent(std::make_unique<CShareAgent>(CodeConversion::utf82w(centre).c_str(), name, this, u"peer")) {}

// The agent was given this object as its receiver, so it goes first, while m_received still
// exists.
CentrePeer::~CentrePeer() { m_agent.reset(); }

bool CentrePeer::PutTo(const char* agentName, const CShareMsg& msg) {
  const HSHAREAGENT target = m_agent->FindAgent(agentName);
  return target && m_agent->PutMsg(target, msg);
}

std::vector<ReceivedMessage> CentrePeer::Of(int type) const {
  std::vector<ReceivedMessage> found;
  for (const ReceivedMessage& m : m_received)
    if (m.type == type) found.push_back(m);
  return found;
}

bool CentrePeer::WaitForType(int type, size_t count, int timeoutMs) {
  // Counts messages that arrived before the call too, so waiting for a second one needs a count of
  // 2.
  return WaitFor([&] { return Of(type).size() >= count; }, timeoutMs);
}

std::string CentrePeer::Wire(const CShareMsg& msg) {
  std::string bytes(msg.BinRequire(), '\0');
  msg.BinWrite(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return bytes;
}

void CentrePeer::OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT, CShareMsg*) {
  // Keeps a serialized copy, so tests can compare the content after the callback has returned.
  m_received.push_back(ReceivedMessage{msg.GetType(), Wire(msg)});
}

TestTray& Tray() {
  static TestTray tray;
  return tray;
}

bool PrepareWindowRun() {
  EnsureApp();
  Tray().available = true;
  Tray().shown.clear();
  Tray().hidden.clear();
  DuiLib::SetTrayBackend(&Tray());
  initializeMainThread();
  AppSettings& s = AppSettings::Instance();
  s.ResetForTesting();
  // Marked as loaded so that a later Load reads no app.ini over these values.
  s.loaded = true;
  s.skinPath = CodeConversion::utf82w(LUDORIX_SKIN);
  // The program's icon, as the start-up registers it.
  DuiLib::SetIconResourceFile(134, (s.skinPath + u"/logo.png").c_str());
  CTVMsgBoxDlg::ConfigureForProgram(s.skinPath, nullptr);
  PreferenceSettings::Instance().ResetForTesting();
  // The private name must be set before Init joins the centre.
  CIMAgent::SetCentreNameForTesting(PrivateCentre());
  if (!CIMAgent::Instance().Init(u"Ludorix.exe")) return false;
  CIMAgent::Instance().User() = IMUserInfo{};
  return true;
}

void UseRefusedGameList() {
  // One server for the whole run: a 404 is an answer, so no retry delays it.
  static TestHttpServer refusing([](const TestRequest&, TestConnection& c) { c.Respond(404, "no list"); });
  std::u16string& url = AppSettings::Instance().gameListUrl;
  // A URL the test has set is kept. PrepareWindowRun resets the settings, so call this after it.
  if (url.empty()) url = refusing.Url("/gamelist.ini");
}

bool WaitForGameListAnswer(MainFrame* frame) {
  // Ends when loading stops, without checking that a list came; a refusal counts as an answer.
  return WaitFor([frame] { return !frame->IsListLoading(); });
}

MainFrame* OpenMainWindow() {
  auto* frame = new MainFrame;
  if (!frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720)) {
    delete frame;
    return nullptr;
  }
  frame->ShowWindow(true, false);
  frame->EndLoadingOverlay();
  return frame;
}

void CloseMainWindow(MainFrame* frame) {
  if (!frame) return;
  const HWND h = frame->GetHWND();
  // SendMessageW returns once the window has handled the close, so the frame can be deleted below.
  if (h && IsWindow(h)) SendMessageW(h, WM_CLOSE, kRealCloseParam, kRealCloseParam);
  MSG quit{};
  // Removes a WM_QUIT left by the closing window, which would otherwise end the next test's
  // message loop.
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  delete frame;
}

void EndWindowRun() {
  DuiLib::SetTrayBackend(nullptr);
  // Leaves the centre before its test name is replaced.
  CIMAgent::Instance().Leave();
  CIMAgent::SetCentreNameForTesting("");
  AppSettings::Instance().ResetForTesting();
}

std::u16string ShotPath(const char* name) {
  const fs::path folder = fs::path(LUDORIX_SHOT_DIR);
  fs::create_directories(folder);
  return (folder / name).u16string();
}

}  // namespace ldxtest
