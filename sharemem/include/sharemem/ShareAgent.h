#pragma once
// Agents of a shared-memory centre: named members of one 8 MiB section that
// post and send messages to each other and keep named values.
//
// A centre C is three named objects: the mutex "C::mtx", the section "C::shm"
// and the window class "C::cls" of the agents' message-only windows. An agent
// with a listener gets a window; messages for it are queued in the section and
// announced to that window, so the listener runs on the thread that created the
// agent, outside the section lock. Registering a name that a live agent holds
// fails with 1 and hands the command line to that agent.
//
// Threads: use an agent from the thread that created it. Lock/Unlock are
// recursive for that thread and also keep other threads of the process out.
//
// No call waits without bound for another process: the section's mutex is
// waited for at most kLockWaitMs (a holder keeps it for microseconds, so one
// that keeps it longer is stopped or hung). After such a time-out the agent
// only tries briefly (kStalledLockWaitMs) until it gets the section again, so
// a user-interface thread stays responsive while the holder is stuck. A call
// that does not get the section fails as it does for a missing target: no
// handle, false, a send result of 2. Window messages are posted after the
// section is released.
//
// Everything read from the section or from a window message (offsets, sizes,
// counts, claimed senders) is checked before use; a bad message is dropped and
// logged.

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "platform/WinTypes.h"
#include "sharemem/ShareMsg.h"
#include "sharemem/ShareValue.h"

// Window messages of the agent window.
#define WM_SHAREAGENT_PUT 1044
#define WM_SHAREAGENT_SEND 1045
#define WM_SHAREAGENT_DUPLICATE 1046
#define WM_SHAREAGENT_USER_FIRST 1047

namespace sharemem {
class SharedHeap;
}

// An agent handle: the offset of the agent's name node in the section; 0 is none.
using HSHAREAGENT = std::uint32_t;

class CShareAgentListener {
 public:
  virtual ~CShareAgentListener();
  // reply is null for posted messages; for sent ones, what the listener writes
  // into it goes back to the sender.
  virtual void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg* reply) = 0;
  virtual void OnShareAgentDuplicate(const WCHAR* cmdLine);
  virtual void OnShareAgentUser(unsigned int msg, unsigned int wParam, long lParam);
};

class CShareAgent {
 public:
  static constexpr DWORD kLockWaitMs = 500;
  static constexpr DWORD kStalledLockWaitMs = 20;
  // Joining happens once, before the program has a window: it may wait longer.
  static constexpr DWORD kJoinWaitMs = 2000;

  // Joins the centre and registers the agent; see InitError.
  CShareAgent(const WCHAR* centre, const char* agent, CShareAgentListener* listener, const WCHAR* cmdLine);
  CShareAgent(const CShareAgent&) = delete;
  CShareAgent& operator=(const CShareAgent&) = delete;
  ~CShareAgent();

  // 0 registered; 1 a live agent holds the name (the command line went to it);
  // -1 failure. With anything but 0 only the destructor may be called.
  int InitError() const { return m_initError; }

  HSHAREAGENT GetMyAgent() const { return m_myAgent; }
  // Own agent window, or null when the own handle no longer validates.
  HWND GetHWND();
  HSHAREAGENT FindAgent(const char* name);
  // The process that runs the agent (the owner of its window), 0 when the
  // handle is not a live agent with a window or the section is not got.
  DWORD GetAgentProcessId(HSHAREAGENT agent);

  // quiet: the target's program is not woken for it and gets it at its next
  // wake-up (platform::PostQuietMessage), for news such as heartbeats.
  bool PutMsg(HSHAREAGENT target, const CShareMsg& msg, bool quiet = false);
  // As PutMsg, but only while the process ownerPid runs the target: a message
  // meant for one run of a program never reaches the next run that took its
  // name. False, nothing queued, when another process runs it.
  bool PutMsgToProcess(HSHAREAGENT target, DWORD ownerPid, const CShareMsg& msg);
  // 0 answered, 1 target not a valid agent or without window, 2 no valid reply,
  // -1 no room in the section.
  int SendMsg(HSHAREAGENT target, const CShareMsg& msg, CShareMsg* reply);

  bool HasValue(const char* name);
  // A string value points into the section: copy it at once (GetStrAssign).
  bool GetValue(const char* name, CShareValue& value);
  bool SetValue(const char* name, const CShareValue& value);
  bool DelValue(const char* name);
  void ClearValues();

  // Recursive per thread. Lock is false, holding nothing, when the section
  // was not got in time (see above). Unlock without a matching Lock on this
  // thread throws std::logic_error("unlock not correspond to lock").
  bool Lock();
  void Unlock();
  // Whether the last wait for the section timed out and none has got it since.
  bool IsLockStalled() const { return m_stalled; }
  // The process that holds the section now, 0 when none does; with a stall,
  // whom to blame for it (a peer, or a third program of the user).
  DWORD GetLockHolderProcessId() const;
  // While the section is stalled: the process holding it when that is
  // neither this process nor one of peers (0 entries are ignored); else 0.
  // A watchdog that finds one must wait, not blame its peer's silence.
  DWORD GetThirdPartyHolder(std::initializer_list<DWORD> peers) const;

  void _DumpMem();
  void _DumpValues();
  void _DumpAgents();
  void _DumpAgent(HSHAREAGENT agent);
  // Takes the oldest posted message of the agent's post queue.
  bool _GetMsg(HSHAREAGENT agent, CShareMsg& msg);
  // Puts leave their messages unmarked, as a writer that does not record the
  // sender does (a program of another version); for tests of this process.
  static void PutUnmarkedForTesting(bool unmarked);

 protected:
  // A window message number for the owner's use: 1047, then 1048, ...
  unsigned int GetNextMsg();

 private:
  static LRESULT sWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  int InitMode(const char* agent, const WCHAR* cmdLine);
  void CleanMode();
  void DestroyOwnWindow();
  // False when the holder could not be told (its window is gone).
  bool PostDuplicate(HSHAREAGENT holder, const WCHAR* cmdLine);
  class Locker;
  // Lock, waiting stalledWaitMs while the section is stalled.
  bool Acquire(DWORD stalledWaitMs);
  void UnlockAll(unsigned int* count);
  // False when the section was not got back; the levels are then lost.
  bool LockRestore(unsigned int count);
  bool Put(HSHAREAGENT target, DWORD ownerPid, const CShareMsg& msg, bool quiet);
  void CloseAll();
  void NotifyPutMessage(HSHAREAGENT sender);
  LRESULT NotifySentMessage(std::uint32_t node, HSHAREAGENT sender);
  void NotifyDuplicate(std::uint32_t node);
  void NotifyUserMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  bool SenderIsGenuine(HSHAREAGENT sender);

  WCHAR m_centre[64];
  HSHAREAGENT m_myAgent = 0;
  unsigned int m_nextMsg = WM_SHAREAGENT_USER_FIRST;
  CShareAgentListener* m_listener = nullptr;  // not owned
  int m_initError = -1;
  std::atomic<unsigned int> m_lockCount{0};   // changed only by the owner thread
  std::atomic<DWORD> m_lockOwner{0};
  std::atomic<bool> m_stalled{false};         // see IsLockStalled
  HANDLE m_mutex = nullptr;
  HANDLE m_section = nullptr;
  std::uint8_t* m_view = nullptr;
  sharemem::SharedHeap* m_heap = nullptr;     // checked access to m_view
  HWND m_hwnd = nullptr;
};
