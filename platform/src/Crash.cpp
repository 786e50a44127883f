#include "platform/Crash.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
// Raw stack words written at the stack pointer: enough to reach a few callers
// when the unwinder cannot.
constexpr int kStackWords = 32;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_inHandler{false};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
bool g_installed = false;  // guarded by being changed only from SetUnhandledExceptionFilter

// A fixed line buffer: appending never allocates and cuts at the end.
class Line {
 public:
  Line& Text(const char* s) {
    while (s && *s && m_len < sizeof m_buf - 1) m_buf[m_len++] = *s++;
    m_buf[m_len] = 0;
    return *this;
  }
  // At least `width` digits, more when the value needs them.
  Line& Hex(unsigned long long v, int width = 16) {
    char digits[17];
    for (int i = 15; i >= 0; --i, v >>= 4) digits[i] = "0123456789abcdef"[v & 0xF];
    digits[16] = 0;
    int start = 0;
    while (start < 16 - width && digits[start] == '0') ++start;
    return Text("0x").Text(digits + start);
  }
  Line& Dec(long long v) {
    char digits[24];
    int i = 23;
    digits[i] = 0;
    bool negative = v < 0;
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      digits[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u && i > 1);
    if (negative) digits[--i] = '-';
    return Text(digits + i);
  }
  const char* c_str() const { return m_buf; }
  size_t size() const { return m_len; }

 private:
  char m_buf[512] = {};
  size_t m_len = 0;
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

DWORD ExceptionCodeOf(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: return EXCEPTION_ACCESS_VIOLATION;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case SIGTRAP: return EXCEPTION_BREAKPOINT;
  }
  return EXCEPTION_ABORT;
}

void FillContext(CONTEXT& c, const ucontext_t* uc) {
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  c.Rax = g[REG_RAX], c.Rbx = g[REG_RBX], c.Rcx = g[REG_RCX], c.Rdx = g[REG_RDX];
  c.Rsi = g[REG_RSI], c.Rdi = g[REG_RDI], c.Rbp = g[REG_RBP], c.Rsp = g[REG_RSP];
  c.R8 = g[REG_R8], c.R9 = g[REG_R9], c.R10 = g[REG_R10], c.R11 = g[REG_R11];
  c.R12 = g[REG_R12], c.R13 = g[REG_R13], c.R14 = g[REG_R14], c.R15 = g[REG_R15];
  c.Rip = g[REG_RIP], c.EFlags = g[REG_EFL];
#else
  (void)c;
  (void)uc;
#endif
}

// Copies memory that may be unmapped (a bad stack pointer) without faulting.
bool ReadOwnMemory(DWORD64 address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL) == static_cast<long>(size);
}

bool InModule(DWORD64 address) {
  Dl_info dl{};
  return address != 0 && dladdr(reinterpret_cast<void*>(address), &dl) && dl.dli_fname;
}

// A call or jump to an address outside every module (a null function
// pointer, a cleared or freed vtable) leaves no frame the unwinder can step
// from: the fault happened before the callee pushed anything, so the word at
// rsp is the return address into the caller. The caller's address, or 0
// when the crash is not of that kind.
DWORD64 CallerOfStrayCall(const CONTEXT& c) {
  if (InModule(c.Rip)) return 0;
  DWORD64 returnAddress = 0;
  if (!ReadOwnMemory(c.Rsp, &returnAddress, sizeof returnAddress) || !InModule(returnAddress)) return 0;
  return returnAddress;
}

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void WriteLine(int fd, Line& line) {
  line.Text("\n");
  WriteAll(fd, line.c_str(), line.size());
}

// " module (symbol+offset)" or " module +offset" of an address; nothing
// outside every module. `lookup` is the byte to look up (a return address
// points after its call).
void AppendWhere(Line& line, DWORD64 address, DWORD64 lookup) {
  Dl_info dl{};
  if (!dladdr(reinterpret_cast<void*>(lookup), &dl) || !dl.dli_fname) return;
  line.Text(" ").Text(dl.dli_fname);
  if (dl.dli_sname)
    line.Text(" (").Text(dl.dli_sname).Text("+").Hex(address - reinterpret_cast<DWORD64>(dl.dli_saddr), 1).Text(")");
  else
    line.Text(" +").Hex(address - reinterpret_cast<DWORD64>(dl.dli_fbase), 1);
}

void SinkToFd(const char* text, void* context) {
  Line line;
  line.Text("  ").Text(text);
  WriteLine(*static_cast<int*>(context), line);
}

// For a stray call, points the kernel's saved context at the caller (as if
// the call had returned) until Undo; the handler's thread only.
class StrayCallStep {
 public:
  StrayCallStep(ucontext_t* uc, DWORD64 caller) : m_uc(caller ? uc : nullptr) {
#if defined(__x86_64__)
    if (!m_uc) return;
    greg_t* g = m_uc->uc_mcontext.gregs;
    m_rip = g[REG_RIP];
    m_rsp = g[REG_RSP];
    g[REG_RIP] = static_cast<greg_t>(caller);
    g[REG_RSP] = m_rsp + static_cast<greg_t>(sizeof(DWORD64));
#endif
  }
  StrayCallStep(const StrayCallStep&) = delete;
  StrayCallStep& operator=(const StrayCallStep&) = delete;
  void Undo() {
#if defined(__x86_64__)
    if (!m_uc) return;
    m_uc->uc_mcontext.gregs[REG_RIP] = m_rip;
    m_uc->uc_mcontext.gregs[REG_RSP] = m_rsp;
    m_uc = nullptr;
#endif
  }

 private:
  ucontext_t* m_uc;
  greg_t m_rip = 0;
  greg_t m_rsp = 0;
};

// Whoever set a core size limit wants the core more than the exit code:
// the signal's default action then ends the process even after a filter
// that handled the crash.
bool CoreDumpsWanted() {
  rlimit limit{};
  return getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur != 0;
}

void Handler(int sig, siginfo_t* info, void* ucontext) {
  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  bool again = g_inHandler.exchange(true);
  if (filter && !again) {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    FillContext(context, static_cast<const ucontext_t*>(ucontext));
    context.Signal = sig;
    record.ExceptionCode = ExceptionCodeOf(sig);
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    if (sig == SIGSEGV || sig == SIGBUS) {
      record.NumberParameters = 2;
      record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
    EXCEPTION_POINTERS pointers{&record, &context};
    // The unwinder steps out of this handler through the context the kernel
    // saved. For a stray call that context leads nowhere, so while the filter
    // runs it says "returned to the caller" instead; the filter still sees
    // the true registers, and the fault repeats as it was on return.
    StrayCallStep step(static_cast<ucontext_t*>(ucontext), CallerOfStrayCall(context));
    LONG verdict = filter(&pointers);
    step.Undo();
    if (verdict == EXCEPTION_EXECUTE_HANDLER && !CoreDumpsWanted())
      _exit(static_cast<int>(record.ExceptionCode & 0xFF));
  }
  // The system's default handling follows: back to the default action, and
  // the fault repeats (or the signal is raised again) on return.
  signal(sig, SIG_DFL);
  if (sig == SIGABRT || info->si_code <= 0) raise(sig);
}

}  // namespace

void WalkCrashStack(const EXCEPTION_POINTERS* crash, CrashLineSink sink, void* context) {
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  const CONTEXT* c = crash ? crash->ContextRecord : nullptr;
  // Frames up to the signal trampoline belong to the handler: start at the
  // faulting instruction when it is on the stack, or for a stray call (which
  // the handler has the unwinder step out of) at its caller.
  const DWORD64 caller = c ? CallerOfStrayCall(*c) : 0;
  int first = 0;
  if (c) {
    for (int i = 0; i < count; ++i) {
      const DWORD64 pc = reinterpret_cast<DWORD64>(frames[i]);
      if (pc == c->Rip || (caller && pc == caller)) {
        first = i;
        break;
      }
    }
  }
  int n = 0;
  const bool strayFirst = caller && first > 0 && reinterpret_cast<DWORD64>(frames[first]) == caller;
  if (strayFirst) {
    Line line;
    line.Text("#0 ").Hex(c->Rip).Text(" (no module: a call through a bad pointer)");
    sink(line.c_str(), context);
    ++n;
  }
  for (int i = first; i < count; ++i, ++n) {
    const DWORD64 pc = reinterpret_cast<DWORD64>(frames[i]);
    Line line;
    line.Text("#").Dec(n).Text(" ").Hex(pc);
    // Only the faulting instruction itself is looked up as it is.
    AppendWhere(line, pc, i == first && c && !strayFirst ? pc : pc - 1);
    sink(line.c_str(), context);
  }
}

namespace {

// The raw words from rsp up, each code address named: the callers can be
// read from them when the walk above stopped short.
void WriteStackWords(int fd, DWORD64 rsp) {
  Line title;
  title.Text("stack words at rsp:");
  WriteLine(fd, title);
  for (int i = 0; i < kStackWords; ++i) {
    const DWORD64 at = rsp + static_cast<DWORD64>(i) * sizeof(DWORD64);
    DWORD64 word = 0;
    if (!ReadOwnMemory(at, &word, sizeof word)) break;  // the end of the stack's mapping
    Line line;
    line.Text("  rsp+").Hex(static_cast<unsigned long long>(i) * sizeof(DWORD64), 2).Text(" ").Hex(word);
    // A code address on the stack is a return address: look up its call.
    if (InModule(word)) AppendWhere(line, word, word - 1);
    WriteLine(fd, line);
  }
}

}  // namespace

bool WriteCrashDump(int fd, const EXCEPTION_POINTERS* crash) {
  if (fd < 0) return false;
  Line head;
  head.Text("Tarvello crash dump 1");
  WriteLine(fd, head);
  Line ids;
  ids.Text("pid: ").Dec(getpid()).Text(" tid: ").Dec(static_cast<long long>(syscall(SYS_gettid)));
  WriteLine(fd, ids);
  if (crash && crash->ExceptionRecord && crash->ContextRecord) {
    const EXCEPTION_RECORD& r = *crash->ExceptionRecord;
    const CONTEXT& c = *crash->ContextRecord;
    Line what;
    what.Text("signal: ").Dec(c.Signal).Text(" (").Text(SignalName(c.Signal)).Text(") exception: ").Hex(r.ExceptionCode, 8);
    WriteLine(fd, what);
    Line where;
    where.Text("instruction: ").Hex(reinterpret_cast<unsigned long long>(r.ExceptionAddress));
    if (r.NumberParameters >= 2) where.Text(" fault address: ").Hex(r.ExceptionInformation[1]);
    WriteLine(fd, where);
    const struct {
      const char* name;
      DWORD64 value;
    } regs[] = {{"rax", c.Rax}, {"rbx", c.Rbx}, {"rcx", c.Rcx}, {"rdx", c.Rdx}, {"rsi", c.Rsi}, {"rdi", c.Rdi},
                {"rbp", c.Rbp}, {"rsp", c.Rsp}, {"r8", c.R8},   {"r9", c.R9},   {"r10", c.R10}, {"r11", c.R11},
                {"r12", c.R12}, {"r13", c.R13}, {"r14", c.R14}, {"r15", c.R15}, {"rip", c.Rip}, {"eflags", c.EFlags}};
    Line title;
    title.Text("registers:");
    WriteLine(fd, title);
    for (size_t i = 0; i < sizeof regs / sizeof regs[0]; i += 3) {
      Line line;
      for (size_t k = i; k < i + 3 && k < sizeof regs / sizeof regs[0]; ++k)
        line.Text("  ").Text(regs[k].name).Text(" ").Hex(regs[k].value);
      WriteLine(fd, line);
    }
  }
  Line stack;
  stack.Text("stack:");
  WriteLine(fd, stack);
  WalkCrashStack(crash, &SinkToFd, &fd);
  if (crash && crash->ContextRecord) WriteStackWords(fd, crash->ContextRecord->Rsp);
  return true;
}

}  // namespace platform

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
  using namespace platform;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(lpTopLevelExceptionFilter);
  if (lpTopLevelExceptionFilter && !g_installed) {
    // backtrace() loads its unwinder on first use, which allocates: do it now.
    void* warm[2];
    backtrace(warm, 2);
    // The handler must run when the stack itself overflowed.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = &Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    g_installed = true;
  } else if (!lpTopLevelExceptionFilter && g_installed) {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
  }
  return previous;
}

BOOL MiniDumpWriteDump(HANDLE, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                       PVOID, PVOID) {
  if (ProcessId != static_cast<DWORD>(getpid())) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  int fd = platform::FileDescriptor(hFile);
  if (fd < 0) return FALSE;
  return platform::WriteCrashDump(fd, ExceptionParam ? ExceptionParam->ExceptionPointers : nullptr);
}
