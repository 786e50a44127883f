#include "sharemem/ShareAgent.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/KernelObject.h"
#include "platform/NamedObject.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "SharedHeap.h"

using sharemem::SharedHeap;

namespace {

std::atomic<bool> g_putUnmarked{false};

constexpr std::uint32_t kSectionSize = 8388608;  // 8 MiB
constexpr std::uint32_t kRecordSize = 56;
constexpr std::uint32_t kSignature1 = 0x615FFF00;
constexpr std::uint32_t kSignature2 = 0xFF5F7467;
// Record fields.
constexpr std::uint32_t kRecWindow = 8;
constexpr std::uint32_t kRecPid = 12;  // the owner's process id, so claimed senders can be checked
constexpr std::uint32_t kRecPost = 16;
constexpr std::uint32_t kRecSendReply = 36;
// Queue node fields (a queue head has the first five). Posted messages carry
// their sender where the others carry their addressee, so a post's notice
// takes a message of its own sender.
constexpr std::uint32_t kQAddressee = 0, kQComplement = 4, kQPrev = 8, kQNext = 12, kQLength = 16, kQType = 20;
constexpr std::uint32_t kQHeader = 24;
// What a program of another version reads: the record and the queue heads in it.
static_assert(kRecPost + kQLength + 4 == kRecSendReply && kRecSendReply + kQLength + 4 == kRecordSize);
static_assert(kQType + 4 == kQHeader && kRecWindow == 8 && kRecPid == 12);
constexpr std::uint32_t kMaxQueueWalk = kSectionSize / 32;

void Log(const char* what, unsigned long long detail = 0) {
  std::fprintf(stderr, "Linqua: %s (%llx)\n", what, detail);
}

std::u16string Format(const WCHAR* centre, const char16_t* suffix) {
  return std::u16string(centre) + suffix;
}

// The agent record of a handle, 0 when the handle does not validate.
std::uint32_t RecordOf(const SharedHeap& h, HSHAREAGENT agent) {
  if (agent == 0 || agent > kSectionSize - 24 || !h.IsPayload(agent, SharedHeap::kNodeSize)) return 0;
  if (h.Get(agent + SharedHeap::kDataSize) != kRecordSize) return 0;
  const std::uint32_t rec = h.Get(agent + SharedHeap::kData);
  if (rec == 0 || rec > kSectionSize - kRecordSize || !h.IsPayload(rec, kRecordSize)) return 0;
  if (h.Get(rec) != kSignature1 || h.Get(rec + 4) != kSignature2) return 0;
  return rec;
}

void QueueInit(SharedHeap& h, std::uint32_t head) {
  SharedHeap::Transaction transaction(h);
  h.Put(head + kQAddressee, 0);
  h.Put(head + kQComplement, 0);
  h.Put(head + kQPrev, head);
  h.Put(head + kQNext, head);
  h.Put(head + kQLength, 0);
}

bool IsQueueNode(const SharedHeap& h, std::uint32_t n) {
  const std::uint32_t capacity = h.PayloadCapacity(n);
  if (capacity < kQHeader) return false;
  const std::uint32_t length = h.Get(n + kQLength);
  return length >= 4 && length - 4 <= capacity - kQHeader;
}

// Whether n is linked in the queue at head (walking it with checks).
bool InQueue(const SharedHeap& h, std::uint32_t head, std::uint32_t n) {
  std::uint32_t cur = h.Get(head + kQNext);
  for (std::uint32_t steps = 0; cur != head; ++steps) {
    if (steps > kMaxQueueWalk || !IsQueueNode(h, cur)) return false;
    if (cur == n) return true;
    cur = h.Get(cur + kQNext);
  }
  return false;
}

// mark: the node's addressee, for posts their sender.
std::uint32_t Enqueue(SharedHeap& h, std::uint32_t head, std::uint32_t mark, const CShareMsg& msg) {
  const std::uint32_t wire = msg.BinRequire();
  if (wire == 0 || wire > kSectionSize) return 0;
  SharedHeap::Transaction transaction(h);
  const std::uint32_t n = h.Allocate(kQHeader - 4 + wire);
  if (!n) return 0;
  const std::uint32_t last = h.Get(head + kQPrev);
  if (last != head && !IsQueueNode(h, last)) {
    Log("queue broken", head);
    h.Free(n);
    return 0;
  }
  h.Put(n + kQAddressee, mark);
  h.Put(n + kQComplement, ~mark);
  h.Put(n + kQPrev, last);
  h.Put(n + kQNext, head);
  h.Put(n + kQLength, wire);
  msg.BinWrite(h.At(n + kQType), wire);
  h.Put(last + kQNext, n);
  h.Put(head + kQPrev, n);
  return n;
}

// Unlinks a node already known to be in the queue at head, copies it out
// (when out is given) and frees it.
void TakeNode(SharedHeap& h, std::uint32_t n, CShareMsg* out) {
  if (out) {
    out->BinRead(h.At(n + kQType), h.Get(n + kQLength));
    out->ResetPos();  // a reused reply is read from its start
  }
  SharedHeap::Transaction transaction(h);
  const std::uint32_t prev = h.Get(n + kQPrev), next = h.Get(n + kQNext);
  h.Put(prev + kQNext, next);
  h.Put(next + kQPrev, prev);
  h.Put(n + kQAddressee, 0);
  h.Put(n + kQComplement, 0);
  h.Free(n);
}

// The first node of the queue at head marked with who (addressee or sender),
// 0 when there is none or the queue is broken.
std::uint32_t FirstMarked(const SharedHeap& h, std::uint32_t head, std::uint32_t who) {
  std::uint32_t cur = h.Get(head + kQNext);
  for (std::uint32_t steps = 0; cur != head; ++steps) {
    if (steps > kMaxQueueWalk || !IsQueueNode(h, cur)) {
      Log("queue broken", head);
      return 0;
    }
    if (h.Get(cur + kQAddressee) == who && h.Get(cur + kQComplement) == ~who) return cur;
    cur = h.Get(cur + kQNext);
  }
  return 0;
}

bool TakeFront(SharedHeap& h, std::uint32_t head, CShareMsg* out) {
  const std::uint32_t n = h.Get(head + kQNext);
  if (n == head) return false;
  if (!IsQueueNode(h, n) || !InQueue(h, head, n)) {
    Log("queue broken", head);
    return false;
  }
  TakeNode(h, n, out);
  return true;
}

void FreeQueue(SharedHeap& h, std::uint32_t head) {
  for (std::uint32_t steps = 0; steps <= kMaxQueueWalk && TakeFront(h, head, nullptr); ++steps) {
  }
  QueueInit(h, head);
}

// A node offset that came in a window message: below Size - 20, in the queue,
// addressed as expected.
bool AcceptNode(const SharedHeap& h, std::uint32_t head, std::uint32_t n, std::uint32_t addressee) {
  return n != 0 && n < kSectionSize - 20 && IsQueueNode(h, n) && h.Get(n + kQAddressee) == addressee &&
         h.Get(n + kQComplement) == ~addressee && InQueue(h, head, n);
}

void DumpQueue(const SharedHeap& h, std::uint32_t head) {
  std::printf("%X(head): %X %X\n", head, h.Get(head + kQNext), h.Get(head + kQPrev));
  std::uint32_t cur = h.Get(head + kQNext);
  for (std::uint32_t steps = 0; cur != head && steps <= kMaxQueueWalk && IsQueueNode(h, cur); ++steps) {
    std::printf("%05X:  %d %Xh %Xh\n", cur, static_cast<int>(h.Get(cur + kQLength)), h.Get(cur + kQNext),
                h.Get(cur + kQPrev));
    cur = h.Get(cur + kQNext);
  }
}

DWORD WindowProcess(HWND window) {
  DWORD pid = 0;
  return window && GetWindowThreadProcessId(window, &pid) ? pid : 0;
}

}  // namespace

// Holds the agent lock for a scope, when it was got in time.
class CShareAgent::Locker {
 public:
  explicit Locker(CShareAgent* agent, DWORD stalledWaitMs = kStalledLockWaitMs)
      : m_agent(agent), m_held(agent->Acquire(stalledWaitMs)) {}
  ~Locker() { Release(); }
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;

  bool held() const { return m_held; }
  // Gives the section up before the scope ends.
  void Release() {
    if (!m_held) return;
    m_held = false;
    try {
      m_agent->Unlock();
    } catch (const std::logic_error&) {
    }
  }

 private:
  CShareAgent* m_agent;
  bool m_held;
};

CShareAgentListener::~CShareAgentListener() = default;
void CShareAgentListener::OnShareAgentDuplicate(const WCHAR*) {}
void CShareAgentListener::OnShareAgentUser(unsigned int, unsigned int, long) {}

CShareAgent::CShareAgent(const WCHAR* centre, const char* agent, CShareAgentListener* listener, const WCHAR* cmdLine)
    : m_listener(listener) {
  m_centre[0] = 0;
  if (!centre || !agent) return;
  size_t length = 0;
  while (centre[length]) ++length;
  if (length == 0 || length > 63) return;
  std::memcpy(m_centre, centre, (length + 1) * sizeof(WCHAR));

  // Integrity labels do not exist here: the objects are the user's own (0600).
  m_mutex = CreateMutexW(nullptr, FALSE, Format(m_centre, u"::mtx").c_str());
  if (!m_mutex) return;
  const DWORD wait = WaitForSingleObject(m_mutex, kJoinWaitMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    if (wait == WAIT_TIMEOUT) Log("section held past the join time-out; not joined", kJoinWaitMs);
    CloseAll();
    return;
  }
  m_lockCount = 1;
  m_lockOwner = GetCurrentThreadId();

  m_section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, kSectionSize,
                                 Format(m_centre, u"::shm").c_str());
  const bool existed = m_section && GetLastError() == ERROR_ALREADY_EXISTS;
  if (m_section) m_view = static_cast<std::uint8_t*>(MapViewOfFile(m_section, FILE_MAP_ALL_ACCESS, 0, 0, kSectionSize));
  if (m_view) {
    m_heap = new SharedHeap(m_view, kSectionSize);
    if (!existed) {
      m_heap->Initialize();
    } else if (!m_heap->HasValidHeader()) {
      // A creator that died before finishing leaves a zero or torn header.
      if (wait == WAIT_ABANDONED || m_heap->Get(0) == 0)
        m_heap->Initialize();
      else
        Log("section header is not ours");
    }
    if (m_heap->HasValidHeader()) {
      m_heap->Recover();
      m_heap->EnsureJournal();
      m_initError = InitMode(agent, cmdLine);
    }
  }
  Unlock();
  if (m_initError != 0) CloseAll();
}

CShareAgent::~CShareAgent() {
  if (m_initError == 0) {
    Locker lock(this);
    if (lock.held()) {
      CleanMode();
    } else {
      // The record stays, stale, until the name is registered again.
      DestroyOwnWindow();
      Log("left without the section: the agent's record stays behind", m_myAgent);
    }
  }
  CloseAll();
}

void CShareAgent::CloseAll() {
  delete m_heap;
  m_heap = nullptr;
  if (m_view) UnmapViewOfFile(m_view);
  m_view = nullptr;
  if (m_section) CloseHandle(m_section);
  m_section = nullptr;
  if (m_mutex) CloseHandle(m_mutex);
  m_mutex = nullptr;
}

bool CShareAgent::Lock() { return Acquire(kStalledLockWaitMs); }

bool CShareAgent::Acquire(DWORD stalledWaitMs) {
  const DWORD self = GetCurrentThreadId();
  if (m_lockCount > 0 && m_lockOwner == self) {
    ++m_lockCount;
    return true;
  }
  if (!m_mutex) return false;
  // WAIT_ABANDONED counts as acquired; the change its holder died in is undone.
  const bool stalled = m_stalled;
  const DWORD wait = WaitForSingleObject(m_mutex, stalled ? stalledWaitMs : kLockWaitMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    if (!stalled) Log("section held past the lock time-out; its holder is stopped or hung", kLockWaitMs);
    m_stalled = true;
    return false;
  }
  if (stalled) Log("section got again after a stall");
  m_stalled = false;
  m_lockOwner = self;
  m_lockCount = 1;
  if (m_heap) m_heap->Recover();
  return true;
}

DWORD CShareAgent::GetLockHolderProcessId() const { return m_mutex ? platform::MutexOwnerProcessId(m_mutex) : 0; }

DWORD CShareAgent::GetThirdPartyHolder(std::initializer_list<DWORD> peers) const {
  if (!m_stalled) return 0;
  const DWORD holder = GetLockHolderProcessId();
  if (holder == 0 || holder == GetCurrentProcessId()) return 0;
  for (DWORD peer : peers)
    if (peer == holder) return 0;
  return holder;
}

void CShareAgent::Unlock() {
  if (m_lockCount == 0 || m_lockOwner != GetCurrentThreadId()) throw std::logic_error("unlock not correspond to lock");
  if (--m_lockCount == 0) {
    m_lockOwner = 0;
    ReleaseMutex(m_mutex);
  }
}

void CShareAgent::UnlockAll(unsigned int* count) {
  *count = m_lockCount;
  for (unsigned int i = 0; i < *count; ++i) Unlock();
}

bool CShareAgent::LockRestore(unsigned int count) {
  for (unsigned int i = 0; i < count; ++i)
    if (!Lock()) return false;
  return true;
}

int CShareAgent::InitMode(const char* agent, const WCHAR* cmdLine) {
  SharedHeap& h = *m_heap;
  const std::uint32_t node = h.FindOrInsert(SharedHeap::kAgentsHead, agent, true);
  if (!node) return -1;
  std::uint32_t rec = RecordOf(h, node);
  if (rec) {
    const HWND window = UlongToHwnd(h.Get(rec + kRecWindow));
    // A holder that cannot take the line (it ended since) is as stale as one without a window.
    if (window && IsWindow(window) && PostDuplicate(node, cmdLine)) {
      SetForegroundWindow(window);
      Log("name held by a running agent; start handed over to it", h.Get(rec + kRecPid));
      return 1;
    }
    if (window) Log("name held by an ended agent; taken over", h.Get(rec + kRecPid));
    // Stale: its program ended or it never had a window. Its messages go.
    FreeQueue(h, rec + kRecPost);
    FreeQueue(h, rec + kRecSendReply);
  }
  {
    SharedHeap::Transaction transaction(h);
    if (!rec) {
      if (h.Get(node + SharedHeap::kData)) Log("agent record unreadable; replaced", node);
      rec = h.Allocate(kRecordSize);
      if (!rec) {
        h.Remove(node);
        return -1;
      }
      h.Put(node + SharedHeap::kData, rec);
      h.Put(node + SharedHeap::kDataSize, kRecordSize);
    }
    h.Put(rec, kSignature1);
    h.Put(rec + 4, kSignature2);
    h.Put(rec + kRecWindow, 0);
    h.Put(rec + kRecPid, GetCurrentProcessId());
    QueueInit(h, rec + kRecPost);
    QueueInit(h, rec + kRecSendReply);
  }
  m_myAgent = node;
  m_nextMsg = WM_SHAREAGENT_USER_FIRST;
  if (!m_listener) return 0;

  const std::u16string cls = Format(m_centre, u"::cls");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = sWndProc;
  wc.lpszClassName = cls.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::fprintf(stderr, "exe:InitMode:RegisterClassExW\n");
    CleanMode();
    return -1;
  }
  m_hwnd = CreateWindowExW(0, cls.c_str(), u"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                           nullptr);
  if (!m_hwnd) {
    UnregisterClassW(cls.c_str(), nullptr);
    CleanMode();
    return -1;
  }
  SetWindowLongPtrW(m_hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Message filters do not exist here; the calls succeed and change nothing.
  for (UINT msg : {WM_SHAREAGENT_PUT, WM_SHAREAGENT_SEND, WM_SHAREAGENT_DUPLICATE})
    ChangeWindowMessageFilterEx(m_hwnd, msg, MSGFLT_ALLOW, nullptr);
  h.Put(rec + kRecWindow, HandleToUlong(m_hwnd));
  return 0;
}

void CShareAgent::DestroyOwnWindow() {
  if (!m_hwnd) return;
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  UnregisterClassW(Format(m_centre, u"::cls").c_str(), nullptr);
}

void CShareAgent::CleanMode() {
  DestroyOwnWindow();
  SharedHeap& h = *m_heap;
  if (const std::uint32_t rec = RecordOf(h, m_myAgent)) {
    FreeQueue(h, rec + kRecPost);
    FreeQueue(h, rec + kRecSendReply);
    SharedHeap::Transaction transaction(h);
    h.Put(rec + kRecWindow, 0);
    h.Put(rec, 0);
    h.Put(rec + 4, 0);
    h.Free(rec);
    h.Put(m_myAgent + SharedHeap::kData, 0);
    h.Put(m_myAgent + SharedHeap::kDataSize, 0);
    h.Remove(m_myAgent);
  }
  m_myAgent = 0;
}

bool CShareAgent::PostDuplicate(HSHAREAGENT holder, const WCHAR* cmdLine) {
  SharedHeap& h = *m_heap;
  const std::uint32_t rec = RecordOf(h, holder);
  if (!rec) return false;
  CShareMsg msg;
  msg.SetType(0);
  msg.WriteWString(cmdLine ? cmdLine : u"");
  const std::uint32_t n = Enqueue(h, rec + kRecSendReply, 0, msg);
  // No room for the line: the holder still runs, it only misses it.
  if (!n) return true;
  if (PostMessageW(UlongToHwnd(h.Get(rec + kRecWindow)), WM_SHAREAGENT_DUPLICATE, n, 0)) return true;
  TakeNode(h, n, nullptr);
  return false;
}

HWND CShareAgent::GetHWND() {
  if (m_initError != 0) return nullptr;
  Locker lock(this);
  if (!lock.held()) return nullptr;
  const std::uint32_t rec = RecordOf(*m_heap, m_myAgent);
  return rec ? UlongToHwnd(m_heap->Get(rec + kRecWindow)) : nullptr;
}

HSHAREAGENT CShareAgent::FindAgent(const char* name) {
  if (m_initError != 0 || !name) return 0;
  Locker lock(this);
  if (!lock.held()) return 0;
  const std::uint32_t node = m_heap->FindOrInsert(SharedHeap::kAgentsHead, name, false);
  return node && RecordOf(*m_heap, node) ? node : 0;
}

DWORD CShareAgent::GetAgentProcessId(HSHAREAGENT agent) {
  if (m_initError != 0) return 0;
  Locker lock(this);
  if (!lock.held()) return 0;
  const std::uint32_t rec = RecordOf(*m_heap, agent);
  return rec ? WindowProcess(UlongToHwnd(m_heap->Get(rec + kRecWindow))) : 0;
}

bool CShareAgent::PutMsg(HSHAREAGENT target, const CShareMsg& msg, bool quiet) { return Put(target, 0, msg, quiet); }

bool CShareAgent::PutMsgToProcess(HSHAREAGENT target, DWORD ownerPid, const CShareMsg& msg) {
  return ownerPid != 0 && Put(target, ownerPid, msg, false);
}

bool CShareAgent::Put(HSHAREAGENT target, DWORD ownerPid, const CShareMsg& msg, bool quiet) {
  if (m_initError != 0) return false;
  SharedHeap& h = *m_heap;
  const std::uint32_t mark = g_putUnmarked ? 0 : m_myAgent;
  std::uint32_t rec = 0, n = 0;
  HWND window = nullptr;
  {
    Locker lock(this);
    if (!lock.held()) return false;
    rec = RecordOf(h, target);
    window = rec ? UlongToHwnd(h.Get(rec + kRecWindow)) : nullptr;
    if (!window) return false;
    // Checked under the lock: a new run cannot take the name before the message is queued.
    if (ownerPid != 0 && WindowProcess(window) != ownerPid) return false;
    n = Enqueue(h, rec + kRecPost, mark, msg);
    if (!n) return false;
  }
  // Posted outside the section: a post may wait for room at a receiver that
  // does not read, and nobody else may wait for the section meanwhile.
  const LPARAM sender = static_cast<LPARAM>(m_myAgent);
  if (quiet ? platform::PostQuietMessage(window, WM_SHAREAGENT_PUT, 0, sender)
            : PostMessageW(window, WM_SHAREAGENT_PUT, 0, sender))
    return true;
  // No notice went (the receiver is gone): the message comes out again,
  // unless its queue was freed or handed on meanwhile.
  Locker lock(this);
  if (lock.held() && RecordOf(h, target) == rec && UlongToHwnd(h.Get(rec + kRecWindow)) == window &&
      InQueue(h, rec + kRecPost, n) && h.Get(n + kQAddressee) == mark && h.Get(n + kQComplement) == ~mark)
    TakeNode(h, n, nullptr);
  return false;
}

int CShareAgent::SendMsg(HSHAREAGENT target, const CShareMsg& msg, CShareMsg* reply) {
  if (m_initError != 0) return 1;
  Locker lock(this);
  if (!lock.held()) return 2;
  SharedHeap& h = *m_heap;
  const std::uint32_t rec = RecordOf(h, target);
  const HWND window = rec ? UlongToHwnd(h.Get(rec + kRecWindow)) : nullptr;
  if (!window) return 1;
  const std::uint32_t n = Enqueue(h, rec + kRecSendReply, target, msg);
  if (!n) return -1;
  // Never hold the section while another process works: it needs the lock to answer.
  unsigned int levels = 0;
  UnlockAll(&levels);
  const LRESULT result = SendMessageW(window, WM_SHAREAGENT_SEND, n, static_cast<LPARAM>(m_myAgent));
  if (!LockRestore(levels)) return 2;  // the reply, if any, stays queued for us
  const std::uint32_t own = RecordOf(h, m_myAgent);
  const auto node = static_cast<std::uint32_t>(result);
  if (!own || static_cast<unsigned long long>(result) > 0xFFFFFFFFull ||
      !AcceptNode(h, own + kRecSendReply, node, m_myAgent))
    return 2;
  TakeNode(h, node, reply);
  return 0;
}

bool CShareAgent::HasValue(const char* name) {
  if (m_initError != 0 || !name) return false;
  Locker lock(this);
  if (!lock.held()) return false;
  return m_heap->FindOrInsert(SharedHeap::kValuesHead, name, false) != 0;
}

bool CShareAgent::GetValue(const char* name, CShareValue& value) {
  if (m_initError != 0 || !name) return false;
  Locker lock(this);
  if (!lock.held()) return false;
  SharedHeap& h = *m_heap;
  const std::uint32_t node = h.FindOrInsert(SharedHeap::kValuesHead, name, false);
  if (!node) return false;
  const std::uint32_t data = h.Get(node + SharedHeap::kData), size = h.Get(node + SharedHeap::kDataSize);
  if (!h.IsPayload(data, size)) return false;
  return value.BinRead(h.At(data), size) != 0;
}

bool CShareAgent::SetValue(const char* name, const CShareValue& value) {
  if (m_initError != 0 || !name) return false;
  Locker lock(this);
  if (!lock.held()) return false;
  SharedHeap& h = *m_heap;
  const std::uint32_t size = value.BinRequire();
  if (size == 0) return false;
  SharedHeap::Transaction transaction(h);
  const std::uint32_t p = h.Allocate(size);
  if (!p) return false;
  value.BinWrite(h.At(p), size);
  const std::uint32_t node = h.FindOrInsert(SharedHeap::kValuesHead, name, true);
  if (!node) {
    h.Free(p);
    return false;
  }
  h.Free(h.Get(node + SharedHeap::kData));
  h.Put(node + SharedHeap::kData, p);
  h.Put(node + SharedHeap::kDataSize, size);
  return true;
}

bool CShareAgent::DelValue(const char* name) {
  if (m_initError != 0 || !name) return false;
  Locker lock(this);
  if (!lock.held()) return false;
  SharedHeap& h = *m_heap;
  const std::uint32_t node = h.FindOrInsert(SharedHeap::kValuesHead, name, false);
  if (!node) return false;
  SharedHeap::Transaction transaction(h);
  h.Free(h.Get(node + SharedHeap::kData));
  h.Put(node + SharedHeap::kData, 0);
  h.Remove(node);
  return true;
}

void CShareAgent::ClearValues() {
  if (m_initError != 0) return;
  Locker lock(this);
  if (!lock.held()) return;
  m_heap->Clear(SharedHeap::kValuesHead);
}

unsigned int CShareAgent::GetNextMsg() { return m_nextMsg++; }

void CShareAgent::_DumpMem() {
  if (m_initError != 0) return;
  Locker lock(this);
  if (!lock.held()) return;
  m_heap->Dump(stdout);
}

void CShareAgent::_DumpValues() {
  if (m_initError != 0) return;
  Locker lock(this);
  if (!lock.held()) return;
  m_heap->DumpTree(stdout, SharedHeap::kValuesHead, "values");
}

void CShareAgent::_DumpAgents() {
  if (m_initError != 0) return;
  Locker lock(this);
  if (!lock.held()) return;
  m_heap->DumpTree(stdout, SharedHeap::kAgentsHead, "agents");
}

void CShareAgent::_DumpAgent(HSHAREAGENT agent) {
  if (m_initError != 0) return;
  Locker lock(this);
  if (!lock.held()) return;
  SharedHeap& h = *m_heap;
  const std::uint32_t rec = RecordOf(h, agent);
  std::string name;
  if (!rec || !h.ReadName(h.Get(agent + SharedHeap::kName), &name)) return;
  std::printf("\n======== agent %X start ==========\n", agent);
  std::printf(" name: %s\n", name.c_str());
  std::printf(" hwnd: %p\n", static_cast<void*>(UlongToHwnd(h.Get(rec + kRecWindow))));
  std::printf(" post\n");
  DumpQueue(h, rec + kRecPost);
  std::printf(" send_reply\n");
  DumpQueue(h, rec + kRecSendReply);
  std::printf("======== agent %X end ==========\n", agent);
}

bool CShareAgent::_GetMsg(HSHAREAGENT agent, CShareMsg& msg) {
  if (m_initError != 0) return false;
  Locker lock(this);
  if (!lock.held()) return false;
  const std::uint32_t rec = RecordOf(*m_heap, agent);
  return rec && TakeFront(*m_heap, rec + kRecPost, &msg);
}

void CShareAgent::PutUnmarkedForTesting(bool unmarked) { g_putUnmarked = unmarked; }

bool CShareAgent::SenderIsGenuine(HSHAREAGENT sender) {
  const DWORD from = platform::CurrentMessageSenderProcessId();
  Locker lock(this);
  if (!lock.held()) return false;
  const std::uint32_t rec = RecordOf(*m_heap, sender);
  // An agent that has left since it posted cannot be impersonated any more.
  if (!rec) return true;
  if (const DWORD pid = m_heap->Get(rec + kRecPid)) return pid == from;
  const HWND window = UlongToHwnd(m_heap->Get(rec + kRecWindow));
  if (!window) return true;  // a record without owner or window cannot be checked
  return WindowProcess(window) == from;
}

void CShareAgent::NotifyPutMessage(HSHAREAGENT sender) {
  std::vector<CShareMsg> msgs;
  {
    // One hold of the section for the sender check and the messages. A
    // notice takes its own sender's messages, oldest first: notices of two
    // senders, or quiet and plain ones of one sender, may come in another
    // order than their messages were queued, and a false one must take
    // nobody's. It takes all of them, so a message whose own notice came
    // while another process held the section goes with the sender's next;
    // so while the section is stalled a notice only tries it: a burst of
    // them costs no waiting.
    Locker lock(this, 0);
    if (!lock.held()) return;  // the stall is logged where it began
    if (!SenderIsGenuine(sender)) {
      Log("posted message with a false sender dropped", sender);
      return;
    }
    const std::uint32_t rec = RecordOf(*m_heap, m_myAgent);
    if (!rec) return;
    for (std::uint32_t n; sender && (n = FirstMarked(*m_heap, rec + kRecPost, sender)) != 0;)
      TakeNode(*m_heap, n, &msgs.emplace_back());
    // Messages of a writer that does not mark them go, oldest first, one to
    // each notice that finds none of its own, as every notice took them before.
    if (msgs.empty()) {
      if (const std::uint32_t n = FirstMarked(*m_heap, rec + kRecPost, 0)) TakeNode(*m_heap, n, &msgs.emplace_back());
    }
  }
  // The listener may leave the centre (and delete this agent) in any call.
  CShareAgentListener* const listener = m_listener;
  if (listener)
    for (CShareMsg& msg : msgs) listener->OnShareAgentMsg(msg, sender, nullptr);
}

LRESULT CShareAgent::NotifySentMessage(std::uint32_t node, HSHAREAGENT sender) {
  CShareMsg msg;
  {
    Locker lock(this);
    if (!lock.held()) {
      Log("sent message while the section is held elsewhere; not answered", node);
      return 0;
    }
    const std::uint32_t rec = RecordOf(*m_heap, m_myAgent);
    if (!rec || !AcceptNode(*m_heap, rec + kRecSendReply, node, m_myAgent)) {
      Log("sent message with a bad node dropped", node);
      return 0;
    }
    TakeNode(*m_heap, node, &msg);
    if (!SenderIsGenuine(sender)) {
      Log("sent message with a false sender dropped", sender);
      return 0;
    }
  }
  CShareMsg reply;
  if (m_listener) m_listener->OnShareAgentMsg(msg, sender, &reply);
  Locker lock(this);
  if (!lock.held()) return 0;
  const std::uint32_t senderRec = RecordOf(*m_heap, sender);
  if (!senderRec) return 0;
  return static_cast<LRESULT>(Enqueue(*m_heap, senderRec + kRecSendReply, sender, reply));
}

void CShareAgent::NotifyDuplicate(std::uint32_t node) {
  CShareMsg msg;
  {
    Locker lock(this);
    if (!lock.held()) {
      Log("hand-over while the section is held elsewhere; dropped", node);
      return;
    }
    const std::uint32_t rec = RecordOf(*m_heap, m_myAgent);
    if (!rec || !AcceptNode(*m_heap, rec + kRecSendReply, node, 0)) {
      Log("hand-over with a bad node dropped", node);
      return;
    }
    TakeNode(*m_heap, node, &msg);
  }
  std::u16string cmdLine;
  if (msg.GetType() == 0 && msg.ReadWStrAssign(cmdLine) && m_listener)
    m_listener->OnShareAgentDuplicate(cmdLine.c_str());
}

void CShareAgent::NotifyUserMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_listener)
    m_listener->OnShareAgentUser(msg, static_cast<unsigned int>(wParam), static_cast<long>(lParam));
}

LRESULT CShareAgent::sWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CShareAgent*>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
  // The window lives as long as its agent: a close asked of it is refused,
  // and one destroyed all the same is forgotten by the agent.
  if (msg == WM_CLOSE) return 0;
  if (msg == WM_NCDESTROY && self && self->m_hwnd == hwnd) self->m_hwnd = nullptr;
  if (!self || msg < WM_SHAREAGENT_PUT || (msg > WM_SHAREAGENT_DUPLICATE && msg < WM_SHAREAGENT_USER_FIRST))
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  // Offsets and handles are 32 bits; anything wider is not ours.
  const bool narrow = wParam <= 0xFFFFFFFFu && lParam >= 0 && static_cast<unsigned long long>(lParam) <= 0xFFFFFFFFull;
  try {
    switch (msg) {
      case WM_SHAREAGENT_PUT:
        if (narrow) self->NotifyPutMessage(static_cast<HSHAREAGENT>(lParam));
        return 0;
      case WM_SHAREAGENT_SEND:
        return narrow ? self->NotifySentMessage(static_cast<std::uint32_t>(wParam), static_cast<HSHAREAGENT>(lParam)) : 0;
      case WM_SHAREAGENT_DUPLICATE:
        if (narrow) self->NotifyDuplicate(static_cast<std::uint32_t>(wParam));
        return 0;
      default: self->NotifyUserMessage(msg, wParam, lParam); return 0;
    }
  } catch (const std::exception& e) {
    // A listener's exception must not unwind through the message loop.
    Log(e.what());
  }
  return 0;
}
