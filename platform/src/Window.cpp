/*
 * Implements window classes, window lifetime, per-window data and parent or owner lookups over a
 * shared registry. One registry lock guards the class and window tables and the changing fields of
 * each record, and it is released before a window procedure runs, because procedures call back
 * into these functions. Creation publishes the record before sending the creation messages;
 * destruction runs on the owning thread and removes the record after the last message. A handle
 * with no local record may belong to another process, which some calls check through the window
 * owner lookup.
 */
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Internal.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "WindowHandleTable.h"
#include "WindowRegistry.h"
#include "WindowTransport.h"

using namespace platform::detail;

namespace {

// Values below 0x10000 are numbers carried in the pointer, not addresses, so this test must come
// before reading the string. Null also counts as an atom here, so callers test for it separately.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<ULONG_PTR>(name) < 0x10000; }

// Makes class names compare without regard to case, for A to Z only: "MyWnd" becomes "mywnd", and
// other letters stay as they are.
std::u16string Fold(LPCWSTR s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(*s >= u'A' && *s <= u'Z' ? static_cast<char16_t>(*s - u'A' + u'a') : *s);
  return out;
}

// Caller holds the registry lock.
std::shared_ptr<WindowClass> LookupClassLocked(Registry& r, LPCWSTR name) {
  if (!name) return nullptr;
  if (IsAtom(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    // The map is keyed by folded name, so finding an atom means walking through the classes.
    for (auto& [key, cls] : r.classes)
      if (cls->atom == atom) return cls;
    return nullptr;
  }
  auto it = r.classes.find(Fold(name));
  return it == r.classes.end() ? nullptr : it->second;
}

WNDPROC ProcOf(const WindowRecord& rec) {
  // SetWindowLongPtrW can swap the procedure from another thread, so it is copied under the lock
  // and called after the lock is gone. The caller must not hold the registry lock already.
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  return rec.proc;
}

LRESULT CallOwn(const WindowRecord& rec, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The procedure is looked up for each message, so one installed during WM_NCCREATE already
  // receives WM_CREATE.
  return CallWithSender(ProcOf(rec), HandleFromValue(rec.handle), msg, wParam, lParam, GetCurrentProcessId());
}

// Removes the record and frees its handle; WM_NCDESTROY has been sent.
void Forget(const WindowRecord& rec) {
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> g(r.lock);
    // erase() returns 0 if the record is already gone, so the class count drops once per window.
    // The caller must hold its own shared pointer, since this may release the registry's.
    if (r.windows.erase(rec.handle) && rec.cls) --rec.cls->windows;
  }
  // Released after the erase: if the value were reused earlier, the erase by handle could hit the
  // new window's record.
  ReleaseWindowHandle(rec.handle);
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // The name must be a non-empty string, not an atom. A negative cbWndExtra would turn into a huge
  // size when a window's extra bytes are allocated.
  if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName) || !*wc->lpszClassName || !wc->lpfnWndProc ||
      wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Registry& r = TheRegistry();
  // Held from the duplicate check to the insertion, so two threads cannot both register the same
  // name.
  std::lock_guard<std::mutex> g(r.lock);
  const std::u16string key = Fold(wc->lpszClassName);
  if (r.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->wc = *wc;
  // The copied structure still points at the caller's string, which may not outlive this call, so
  // it is redirected to the class's own copy.
  cls->wc.lpszClassName = cls->name.c_str();
  cls->wc.lpszMenuName = nullptr;
  cls->atom = r.nextAtom++;
  // Zero is the failure result, so after 0xFFFF the counter restarts at 0xC000.
  if (r.nextAtom == 0) r.nextAtom = 0xC000;
  r.classes[key] = cls;
  return cls->atom;
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto cls = LookupClassLocked(r, name);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The count covers windows from their registration until Forget(), including those still being
  // destroyed.
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // The key is built from the stored name because the argument may have been an atom.
  r.classes.erase(Fold(cls->name.c_str()));
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto queue = CurrentQueue();
  Registry& r = TheRegistry();
  auto rec = std::make_shared<WindowRecord>();
  EnsureThreadSocket(*queue);
  // Allocated before the class and parent are checked, so the failure paths below have to give the
  // handle back.
  rec->handle = AllocateWindowHandle(queue->tid());
  {
    std::lock_guard<std::mutex> g(r.lock);
    rec->cls = LookupClassLocked(r, className);
    // A parent must be a window of this process; HWND_MESSAGE is a special value with no record
    // and is let through.
    const bool badParent = parent && parent != HWND_MESSAGE && !r.windows.count(HandleValue(parent));
    if (!rec->cls || badParent) {
      ReleaseWindowHandle(rec->handle);
      SetLastError(rec->cls ? ERROR_INVALID_WINDOW_HANDLE : ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    rec->ownerTid = queue->tid();
    rec->owner = queue;
    // Each window gets its own copy of the procedure, so replacing it later leaves the class and
    // its other windows alone.
    rec->proc = rec->cls->wc.lpfnWndProc;
    rec->parent = parent;
    rec->style = static_cast<LONG>(style);
    rec->exStyle = exStyle;
    rec->id = reinterpret_cast<LONG_PTR>(menu);
    rec->instance = instance;
    rec->extra.assign(static_cast<size_t>(rec->cls->wc.cbWndExtra), 0);
    // Registered before any message is sent, so the procedure can already use the handle, for
    // example to store its user data in WM_NCCREATE.
    r.windows[rec->handle] = rec;
    ++rec->cls->windows;
  }
  const HWND hwnd = HandleFromValue(rec->handle);
  // The structure lists height before width and y before x. Position and size are passed on here
  // and not kept in the record.
  CREATESTRUCTW cs{param,         instance,   menu, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName,    className,  exStyle};
  // A refusal this early skips WM_DESTROY: the window gets WM_NCDESTROY alone and is then removed.
  if (!CallOwn(*rec, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    CallOwn(*rec, WM_NCDESTROY, 0, 0);
    Forget(*rec);
    return nullptr;
  }
  // From WM_CREATE on, failure takes the full destruction path, which also removes any children
  // the procedure has made.
  if (CallOwn(*rec, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The procedure may have destroyed the window while creating it.
  return FindWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  // This shared pointer keeps the record usable after Forget() has taken it out of the registry.
  auto rec = FindWindow(hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (rec->ownerTid != GetCurrentThreadId()) {
    ReportMisuse("DestroyWindow", "window belongs to another thread");
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(TheRegistry().lock);
    // A procedure may call DestroyWindow again from WM_DESTROY; the flag stops that nested call
    // from sending the messages twice.
    if (rec->destroying) return FALSE;
    rec->destroying = true;
  }
  CallOwn(*rec, WM_DESTROY, 0, 0);
  // Children go with their parent, between its WM_DESTROY and WM_NCDESTROY.
  std::vector<DWORD> children;
  {
    // Handles are gathered first because destroying a window takes this lock and changes the map
    // being walked. The parent field also holds owners, so owned windows are destroyed along with
    // true children.
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto& [h, w] : r.windows)
      if (w->parent == hwnd && !w->destroying) children.push_back(h);
  }
  // A child that a sibling's procedure has destroyed in the meantime is no longer found, so its
  // call simply fails.
  for (DWORD child : children) DestroyWindow(HandleFromValue(child));
  // The owner is a weak reference, so the queue may be gone. Timers and posted messages are
  // dropped before WM_NCDESTROY.
  if (auto q = rec->owner.lock()) {
    q->KillWindowTimers(hwnd);
    q->DropWindowMessages(hwnd);
  }
  CallOwn(*rec, WM_NCDESTROY, 0, 0);
  Forget(*rec);
  // Sends queued until now would otherwise wait for the owner to pump again,
  // which a thread that is about to end or join another never does.
  if (auto q = rec->owner.lock()) q->FailWindowSends(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (FindWindow(hwnd)) return TRUE;
  WindowOwner owner;
  // An entry of this process without a record does not count as a window; its handle may be
  // reserved while the window is still being created.
  return LookUpWindowOwner(HandleValue(hwnd), &owner) && owner.pid != GetCurrentProcessId() ? TRUE : FALSE;
}

namespace {
std::atomic<void (*)(HWND)> g_foregroundHook{nullptr};
}

void platform::SetForegroundWindowHook(void (*hook)(HWND)) { g_foregroundHook = hook; }

BOOL SetForegroundWindow(HWND hwnd) {
  if (FindWindow(hwnd)) {
    // The hook is optional, and a local window reports success with or without one.
    if (auto hook = g_foregroundHook.load()) hook(hwnd);
    return TRUE;
  }
  WindowOwner owner;
  // Stays in place for an unknown handle; for another process's window it is replaced by the
  // result of the remote request.
  DWORD error = ERROR_INVALID_WINDOW_HANDLE;
  if (LookUpWindowOwner(HandleValue(hwnd), &owner) && owner.pid != GetCurrentProcessId()) {
    error = RemoteForeground(owner, hwnd);
    if (error == ERROR_SUCCESS) return TRUE;
  }
  SetLastError(error);
  return FALSE;
}

// No filter is kept: both calls ignore the message and action, and the second one only reports
// whether the window exists.
BOOL ChangeWindowMessageFilter(UINT, DWORD) { return TRUE; }
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT, DWORD, PCHANGEFILTERSTRUCT) { return IsWindow(hwnd); }

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto rec = FindWindow(hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Styles are handled apart from the other values because the change is announced with a message,
  // which must be sent after the lock is released.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    DWORD before = 0;
    {
      std::lock_guard<std::mutex> g(TheRegistry().lock);
      if (index == GWL_STYLE) {
        before = static_cast<DWORD>(rec->style);
        rec->style = static_cast<LONG>(value);
      } else {
        before = rec->exStyle;
        rec->exStyle = static_cast<DWORD>(value);
      }
    }
    // Sent only for a real change made on the owning thread; a change from another thread is
    // stored without notice.
    if (before != static_cast<DWORD>(value) && rec->ownerTid == GetCurrentThreadId()) {
      STYLESTRUCT change{before, static_cast<DWORD>(value)};
      SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
    }
    // Passing through LONG extends the sign, so a style of 0x80000000 comes back as a negative
    // number.
    return static_cast<LONG_PTR>(static_cast<LONG>(before));
  }
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  // Zero can be a real old value as well as a failure, and success leaves the last error
  // untouched. A caller that needs to tell them apart must clear the last error first.
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(rec->proc);
      rec->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_USERDATA: old = rec->userData; rec->userData = value; return old;
    case GWLP_ID: old = rec->id; rec->id = value; return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(rec->instance);
      rec->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWL_STYLE: old = rec->style; rec->style = static_cast<LONG>(value); return old;
    case GWL_EXSTYLE: old = rec->exStyle; rec->exStyle = static_cast<DWORD>(value); return old;
    default:
      // The index is a byte offset and the whole value must fit. With 16 extra bytes and an 8-byte
      // LONG_PTR, offset 8 is accepted and 9 is refused.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= rec->extra.size()) {
        // Copied bytewise because the offset need not be aligned for a LONG_PTR.
        std::memcpy(&old, rec->extra.data() + index, sizeof old);
        std::memcpy(rec->extra.data() + index, &value, sizeof value);
        return old;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  auto rec = FindWindow(hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(rec->proc);
    case GWLP_USERDATA: return rec->userData;
    case GWLP_ID: return rec->id;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(rec->instance);
    // Returns the stored value as it is, including HWND_MESSAGE, which GetParent() reports as
    // null.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(rec->parent);
    case GWL_STYLE: return rec->style;
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(rec->exStyle);
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= rec->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, rec->extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  // The value is widened with its sign and the old one cut to 32 bits, so pointers need the
  // LONG_PTR form.
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    // CreateWindowExW gives up on zero here, so a procedure that passes this message on still gets
    // its window. Zero is the accepting answer for WM_CREATE.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Runs the procedure directly on the calling thread, which is how a replacement procedure passes
  // messages to the one it replaced.
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  auto rec = FindWindow(hwnd);
  if (!rec) {
    WindowOwner owner;
    if (LookUpWindowOwner(HandleValue(hwnd), &owner) && owner.pid != GetCurrentProcessId()) {
      // The process id is written only when the window is found; on failure the caller's variable
      // keeps its old value.
      if (pid) *pid = owner.pid;
      return owner.tid;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (pid) *pid = GetCurrentProcessId();
  return rec->ownerTid;
}

namespace platform {

void SetWindowListed(HWND hWnd, bool listed) {
  // Only windows of this process can be listed or unlisted; other handles are ignored.
  if (detail::FindWindow(hWnd)) detail::SetWindowListed(detail::HandleValue(hWnd), listed);
}

std::vector<HWND> ListedWindows() {
  std::vector<HWND> out;
  // The qualifier is needed: without it the name would find this function itself.
  for (DWORD value : detail::ListedWindows()) out.push_back(detail::HandleFromValue(value));
  return out;
}

}  // namespace platform

HWND GetParent(HWND hwnd) {
  auto rec = FindWindow(hwnd);
  if (!rec) return nullptr;
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  return rec->parent == HWND_MESSAGE ? nullptr : rec->parent;
}

namespace {

// The window a relation leads to, or null; caller holds the registry lock.
HWND RelationLocked(const WindowRecord& rec, bool owner) {
  // One field stores both relations and WS_CHILD tells which it is. For a child, asking for the
  // parent returns the field and asking for the owner returns null; for other windows it is the
  // reverse.
  if (!rec.parent || rec.parent == HWND_MESSAGE) return nullptr;
  const bool child = (static_cast<DWORD>(rec.style) & WS_CHILD) != 0;
  return child == owner ? nullptr : rec.parent;
}

// Reports through isWindow whether the handle was valid, as null alone could also mean there is no
// such relation. The lock covers a single step, so a chain may change between calls.
HWND Relation(HWND hwnd, bool owner, bool* isWindow) {
  auto rec = FindWindow(hwnd);
  *isWindow = rec != nullptr;
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  return RelationLocked(*rec, owner);
}

}  // namespace

HWND GetWindow(HWND hwnd, UINT cmd) {
  bool isWindow = false;
  HWND owner = Relation(hwnd, true, &isWindow);
  // GW_OWNER is the one relation supported; other commands give null.
  return cmd == GW_OWNER ? owner : nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  bool isWindow = false;
  HWND parent = Relation(hwnd, false, &isWindow);
  if (!isWindow || flags == GA_PARENT) return parent;
  if (flags != GA_ROOT && flags != GA_ROOTOWNER) return nullptr;
  // A parent or owner exists before the windows under it, so no chain loops.
  auto top = [&](HWND at) {
    // Climbs through parents until a window has none.
    for (HWND up = Relation(at, false, &isWindow); up; up = Relation(at, false, &isWindow)) at = up;
    return at;
  };
  // For a button in a dialog owned by a main window, GA_ROOT stops at the dialog, while
  // GA_ROOTOWNER goes on to the owner and climbs again, ending at the main window.
  HWND at = top(hwnd);
  if (flags == GA_ROOTOWNER)
    for (HWND owner = Relation(at, true, &isWindow); owner; owner = Relation(at, true, &isWindow)) at = top(owner);
  return at;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount) {
  auto rec = FindWindow(hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!name || maxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string cls;
  {
    std::lock_guard<std::mutex> g(TheRegistry().lock);
    // Copies the name as it was registered, not the folded key.
    if (rec->cls) cls = rec->cls->name;
  }
  // Keeps one place for the terminator: "Button" with a maxCount of 4 yields "But" and returns 3.
  // A shortened name is not reported as an error.
  const size_t n = std::min(cls.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(cls.data(), n, name);
  name[n] = 0;
  return static_cast<int>(n);
}
