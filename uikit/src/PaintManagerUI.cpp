/*
 * Runs one window's tree of controls: it lays the tree out and paints it, turns window messages
 * into control events, and keeps the names, fonts, pictures, timers and focus the controls share.
 * A message passes the filters, then hit testing finds a control and FireEvent calls it.
 * Notifications go to the sender first and then to the notifiers, at once or through a queue that
 * Flush empties from the event loop, where discarded controls are deleted too. Pictures may be
 * decoded on another thread, but the maps are touched on the calling thread alone, and a running
 * decode is settled before its bytes are freed.
 */
#include "uikit/PaintManagerUI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <system_error>
#include <unordered_map>

#include "HandleBridge.h"
#include "IconImage.h"
#include "InputState.h"
#include "KitInternal.h"
#include "TabOrder.h"
#include "ToolTip.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "platform/Window.h"
#include "uikit/ContainerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/TextMeasurer.h"
#include "uikit/WinCursor.h"
#include "uikit/WinInput.h"
#include "uikit/XImage.h"

namespace DuiLib {
namespace {

// Process-wide state shared by the managers. The map lets FromWindow get from a window handle to
// its manager; Init adds entries, and the destructor or Term drops them.
struct Globals {
  HINSTANCE instance = nullptr;
  CDuiString resourcePath;
  std::unordered_map<HWND, CPaintManagerUI*> managers;
};
Globals& G() {
  static Globals g;
  return g;
}

// A control timer is a thread timer of the platform, so it runs on the
// platform's clock (which tests can drive) and in the order of the queue.
struct ControlTimer {
  CControlUI* control;
  UINT id;
  UINT_PTR threadTimer;
  UINT period;
};

// Thread timer id -> the manager whose control timer it is (UI thread).
std::unordered_map<UINT_PTR, CPaintManagerUI*>& TimerOwners() {
  // Allocated once and never freed, so a manager destroyed during static destruction can still
  // erase its timers here.
  static auto* owners = new std::unordered_map<UINT_PTR, CPaintManagerUI*>;
  return *owners;
}

// Removes both halves of a timer: the platform timer and its owner entry. The caller still has to
// erase the ControlTimer from its vector. A tick that arrives after this finds no owner and is
// ignored by OnControlTimer.
void StopTimer(const ControlTimer& t) {
  ::KillTimer(nullptr, t.threadTimer);
  TimerOwners().erase(t.threadTimer);
}

// Returns false and changes nothing for a null pointer or one already listed, so a listener is
// called once per round however often it is added.
template <class T>
bool AddUnique(std::vector<T*>& v, T* p) {
  if (!p || std::find(v.begin(), v.end(), p) != v.end()) return false;
  v.push_back(p);
  return true;
}

// Keeps the order of the remaining entries, which is the order in which filters are asked.
template <class T>
bool RemoveOne(std::vector<T*>& v, T* p) {
  auto it = std::find(v.begin(), v.end(), p);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

struct PendingNotify {
  TNotifyUI msg;
};

}  // namespace

// The manager's state. Ownership is mixed: root, images and delayedCleanup hold raw pointers that
// are deleted by hand, while names, optionGroups, timers, focus, hover and click only refer to
// controls and must be cleared by ForgetControl before a control dies.
struct CPaintManagerUI::Impl {
  CPaintManagerUI* self = nullptr;
  HWND hWnd = nullptr;
  CDuiString name;
  CDuiString skinFolder;
  CControlUI* root = nullptr;  // owned
  // Holds one control per name; a later control with the same name is left out and can be reached
  // through FindSubControlByName.
  std::unordered_map<std::u16string, CControlUI*> names;
  bool needUpdate = true;
  // Stays true until the first layout that has a window, which is when windowinit is queued.
  bool firstLayout = true;
  // Overrides the real window size as soon as either side is above zero.
  SIZE testClientSize{0, 0};
  SIZE initSize{0, 0};
  RECT sizeBox{0, 0, 0, 0};
  RECT caption{0, 0, 0, 0};
  SIZE roundCorner{0, 0};
  SIZE minInfo{0, 0};
  SIZE maxInfo{0, 0};
  BYTE opacity = 255;
  bool bkTransparent = false;
  bool needShadowUpdate = false;
  DWORD defaultFontColor = 0xFF000000;
  DWORD defaultDisabledColor = 0xFFA7A6AA;
  TFontInfo defaultFont;
  std::unique_ptr<kit::Font> defaultFontHandle;
  std::map<int, TFontInfo> fonts;
  std::map<int, std::unique_ptr<kit::Font>> fontHandles;
  std::unordered_map<std::u16string, TImageInfo*> images;  // owned
  // Picture files not decoded yet; a name is in one of the two maps at most.
  struct PictureBytes {
    std::unique_ptr<BYTE[]> data;  // the file as given; a reader hands its buffer over
    size_t size = 0;
  };
  std::unordered_map<std::u16string, PictureBytes> undecoded;
  // Pictures of undecoded that another thread decodes meanwhile; it only
  // reads their bytes, which stay until the result is collected.
  std::unordered_map<std::u16string, std::future<TImageInfo*>> decoding;
  // The threads doing it, one a DecodeAhead call; waited for at the end.
  std::vector<std::future<void>> decoders;

  // Waits for a decode under way and files its image as a decode here would.
  void Settle(const std::u16string& key) {
    auto it = decoding.find(key);
    if (it == decoding.end()) return;
    // Blocks until the worker has delivered its result, null when the decode failed. The bytes in
    // undecoded may be erased after this, because the worker has finished reading them.
    TImageInfo* info = it->second.get();
    decoding.erase(it);
    undecoded.erase(key);
    if (info) images[key] = info;
  }
  // Must run before images is walked to free its entries, since a decode still under way would
  // otherwise file an image that nobody frees.
  void SettleAll() {
    while (!decoding.empty()) {
      const std::u16string key = decoding.begin()->first;  // Settle erases the entry
      Settle(key);
    }
    decoders.clear();  // each waits for its thread
  }

  // The image of the name, decoding its file bytes on first use.
  TImageInfo* Find(const std::u16string& key) {
    if (auto it = images.find(key); it != images.end()) return it->second;
    if (decoding.count(key)) {
      Settle(key);
      auto done = images.find(key);
      return done == images.end() ? nullptr : done->second;
    }
    auto it = undecoded.find(key);
    if (it == undecoded.end()) return nullptr;
    TImageInfo* info = CRenderEngine::LoadImage(it->second.data.get(), static_cast<DWORD>(it->second.size), 0);
    // The bytes go whether or not the decode worked, so broken data is tried once and not at each
    // paint.
    undecoded.erase(it);
    if (info) images[key] = info;
    return info;
  }
  std::unordered_map<std::u16string, std::unique_ptr<CxImage>> ximages;
  // Replaced or removed pictures: callers may still hold and draw them.
  std::vector<std::unique_ptr<CxImage>> retiredXImages;
  std::unordered_map<std::u16string, std::u16string> defaults;
  std::unordered_map<std::u16string, std::vector<CControlUI*>> optionGroups;
  CControlUI* focus = nullptr;
  CControlUI* hover = nullptr;
  CControlUI* click = nullptr;
  bool captured = false;
  POINT mouse{-1, -1};
  // Context object of the posted flush. Qt drops a pending single shot when its context dies, so
  // the lambda cannot run on a destroyed Impl.
  QObject timerHost;
  std::vector<ControlTimer> timers;
  std::vector<INotifyUI*> notifiers;
  std::vector<IMessageFilterUI*> preFilters;
  std::vector<IMessageFilterUI*> filters;
  std::vector<PendingNotify> asyncNotify;
  std::vector<CControlUI*> delayedCleanup;
  // True while a flush is queued, so many notifications and cleanups in one turn share one call of
  // Flush.
  bool flushPosted = false;
  // Number of SendNotify rounds now on the stack. Above zero, the notifiers vector must not
  // shrink, as an outer round is walking it by index.
  int notifyDepth = 0;

  void PostFlush() {
    if (flushPosted) return;
    flushPosted = true;
    QTimer::singleShot(0, &timerHost, [this] { Flush(); });
  }
  void Flush() {
    // Reset before anything is delivered, so a handler that queues new work posts a further flush
    // instead of relying on this one.
    flushPosted = false;
    // The queue is moved out first because handlers may append to it; what they add waits for the
    // next flush, and this loop's iterators stay valid.
    auto pending = std::move(asyncNotify);
    asyncNotify.clear();
    for (auto& n : pending) {
      // ForgetControl blanks the sender of a queued message when its control goes away, and such
      // messages are dropped here. The exception is windowinit, which still reaches the notifiers
      // when the root that sent it has been replaced.
      if (n.msg.pSender == nullptr && !n.msg.sType.IsEmpty() && n.msg.sType != u"windowinit") continue;
      self->SendNotify(n.msg, false);
    }
    // Deletion comes after delivery, so a control discarded by one of the handlers above is also
    // freed in this pass, once that handler has returned.
    auto dead = std::move(delayedCleanup);
    delayedCleanup.clear();
    for (CControlUI* c : dead) delete c;
  }
  // Builds the event and calls the control directly; a null control is ignored. The handler may
  // change focus, timers or the tree, so callers set their own state before the call. wKeyState
  // takes the low 16 bits of w, where mouse messages carry their key flags.
  void FireEvent(CControlUI* c, int type, POINT pt, WPARAM w, LPARAM l, WCHAR key = 0) {
    if (!c) return;
    TEventUI e;
    e.Type = type;
    e.pSender = c;
    e.dwTimestamp = kit::TickCount();
    e.ptMouse = pt;
    e.chKey = key;
    e.wKeyState = static_cast<WORD>(w);
    e.wParam = w;
    e.lParam = l;
    c->Event(e);
  }
  // Rebuilds the font after name, size or style changed. Assigning the handle destroys the
  // previous kit::Font, so an HFONT obtained earlier for the same entry must be fetched again. The
  // line height is measured last because info must already hold the new hFont.
  void ResetFontHandle(TFontInfo& info, std::unique_ptr<kit::Font>& handle) {
    handle = std::make_unique<kit::Font>(kit::Font{kit::QFontOf(TFontInfo{nullptr, info.sFontName, info.iSize,
                                                                          info.bBold, info.bUnderline, info.bItalic,
                                                                          0})});
    info.hFont = kit::ToHFONT(handle.get());
    info.iLineHeight = GetTextMeasurer().LineHeight(info);
  }
  // Forgets every control of a subtree (names, focus, hover, timers).
  void Reap(CControlUI* c);
};

static CControlUI* FindByPoint(CControlUI* c, void* data) {
  (void)data;
  return c;
}

// Returns the control on a name match and null to let the search go on. Unlike the names map, this
// also finds a control whose name was already taken by another.
static CControlUI* FindVisibleByName(CControlUI* c, void* data) {
  return c->GetName() == static_cast<const WCHAR*>(data) ? c : nullptr;
}

// Visits a control before its children, depth first. The callback must not delete the control or
// change the child list, because both are read again after it returns.
static void ForEachControl(CControlUI* c, const std::function<void(CControlUI*)>& f) {
  if (!c) return;
  f(c);
  if (auto* box = static_cast<IContainerUI*>(c->GetInterface(u"IContainer"))) {
    for (int i = 0; i < box->GetCount(); ++i) ForEachControl(box->GetItemAt(i), f);
  }
}

// The controls stay alive and linked to each other; only the manager's references to them are
// cleared.
void CPaintManagerUI::Impl::Reap(CControlUI* subtree) {
  ForEachControl(subtree, [this](CControlUI* c) { self->ForgetControl(c); });
}

// Gives the manager a usable default font from the start, since GetFontInfo falls back to it for
// an unknown id.
CPaintManagerUI::CPaintManagerUI() : m_impl(std::make_unique<Impl>()) {
  m_impl->self = this;
  m_impl->defaultFont.sFontName = u"Noto Sans CJK SC";
  m_impl->defaultFont.iSize = 12;
  m_impl->ResetFontHandle(m_impl->defaultFont, m_impl->defaultFontHandle);
}

CPaintManagerUI::~CPaintManagerUI() {
  kit::ToolTipCancel(this);
  RemoveAllTimers();
  // Notifiers and queued messages go before the tree, so nothing is delivered to outside listeners
  // while controls are being destroyed.
  m_impl->notifiers.clear();
  m_impl->asyncNotify.clear();
  // The controls are deleted while m_impl is still whole, so a control that calls back into the
  // manager during its destruction finds valid maps.
  delete m_impl->root;
  m_impl->root = nullptr;
  for (CControlUI* c : m_impl->delayedCleanup) delete c;
  m_impl->delayedCleanup.clear();
  // Collects running decodes so that their images land in the map and are freed by the loop below.
  m_impl->SettleAll();
  for (auto& [k, info] : m_impl->images) CRenderEngine::FreeImage(info);
  if (m_impl->hWnd) {
    auto it = G().managers.find(m_impl->hWnd);
    // The entry is removed only if it still names this manager, as another one may have been
    // initialised on the same handle since.
    if (it != G().managers.end() && it->second == this) G().managers.erase(it);
  }
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) { G().instance = hInst; }
HINSTANCE CPaintManagerUI::GetInstance() { return G().instance; }
CDuiString CPaintManagerUI::GetInstancePath() {
  QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  return kit::FromQ(dir + QLatin1Char('/'));
}
// Stores the folder with forward slashes and a closing slash, so a file name can be appended
// directly: "res\img" becomes "res/img/". An empty path stays empty.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  CDuiString p(pStrPath);
  p.Replace(u"\\", u"/");
  if (!p.IsEmpty() && p.GetAt(p.GetLength() - 1) != u'/') p += u'/';
  G().resourcePath = p;
}
CDuiString CPaintManagerUI::GetResourcePath() { return G().resourcePath; }
void CPaintManagerUI::Term() { G().managers.clear(); }

// Runs the Qt event loop with the platform message queue attached to it, and returns 0 at once
// when there is no application object. The dispatch object has to live for as long as exec runs,
// so it is a local and not a temporary.
int CPaintManagerUI::MessageLoop() {
  if (!QCoreApplication::instance()) return 0;
  kit::AttachQueueToQtLoop();
  kit::ScopedQueueDispatch dispatch;
  return QCoreApplication::exec();
}

bool CPaintManagerUI::TranslateMessage(const MSG*) { return false; }

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
  // Takes back the old handle first, otherwise FromWindow would go on returning this manager for a
  // window it no longer serves. A null hWnd just unregisters it.
  if (m_impl->hWnd) G().managers.erase(m_impl->hWnd);
  m_impl->hWnd = hWnd;
  m_impl->name = pstrName ? pstrName : u"";
  if (hWnd) G().managers[hWnd] = this;
}
HWND CPaintManagerUI::GetPaintWindow() const { return m_impl->hWnd; }
CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
  auto it = G().managers.find(hWnd);
  return it == G().managers.end() ? nullptr : it->second;
}

void CPaintManagerUI::SetSkinFolder(LPCTSTR pstrPath) {
  CDuiString p(pstrPath);
  p.Replace(u"\\", u"/");
  if (!p.IsEmpty() && p.GetAt(p.GetLength() - 1) != u'/') p += u'/';
  m_impl->skinFolder = p;
}
// Falls back to the resource path shared by the process when this window has no folder of its own.
CDuiString CPaintManagerUI::GetSkinFolder() const {
  return m_impl->skinFolder.IsEmpty() ? G().resourcePath : m_impl->skinFolder;
}
// Turns a picture name into a path. With the instance path "/opt/app/" and the skin folder
// "skins/red/", "a.png" gives "/opt/app/skins/red/a.png". A name starting with a slash is returned
// as it is, and without any folder the name stays relative.
CDuiString CPaintManagerUI::ResolvePath(LPCTSTR pstrPath) const {
  CDuiString p(pstrPath);
  p.Replace(u"\\", u"/");
  if (p.IsEmpty() || p.GetAt(0) == u'/') return p;
  CDuiString folder = GetSkinFolder();
  if (!folder.IsEmpty() && folder.GetAt(0) != u'/') folder = GetInstancePath() + folder;
  return folder + p;
}

// Makes pControl the root and takes ownership of it. Focus is released first, so the old control
// still gets its kill-focus event while it belongs to the tree.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (!pControl) return false;
  SetFocus(nullptr);
  m_impl->hover = m_impl->click = nullptr;
  if (m_impl->root && m_impl->root != pControl) {
    CControlUI* old = m_impl->root;
    m_impl->root = nullptr;
    // The old root is deleted later by Flush, because this call may come from a handler inside it.
    // Its names are forgotten right here, before InitControls, since AddName would otherwise
    // refuse new controls that reuse them.
    AddDelayedCleanup(old);
  }
  m_impl->root = pControl;
  m_impl->needUpdate = true;
  m_impl->firstLayout = true;
  return InitControls(pControl);
}

// Connects a subtree to this manager and registers its names. Without pParent the control keeps
// the parent it has.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  ForEachControl(pControl, [this](CControlUI* c) { AddName(c); });
  return true;
}

CControlUI* CPaintManagerUI::GetRoot() const { return m_impl->root; }
void CPaintManagerUI::ReapObjects(CControlUI* pControl) { m_impl->Reap(pControl); }

bool CPaintManagerUI::AddName(CControlUI* pControl) {
  if (!pControl || pControl->GetName().IsEmpty()) return false;
  // The first control of a name keeps it, as layouts expect.
  return m_impl->names.emplace(pControl->GetName().Str(), pControl).second;
}
bool CPaintManagerUI::RemoveName(CControlUI* pControl) {
  if (!pControl) return false;
  auto it = m_impl->names.find(pControl->GetName().Str());
  // The pointer is compared as well, so removing a control with a duplicate name does not
  // unregister the one that holds the name.
  if (it == m_impl->names.end() || it->second != pControl) return false;
  m_impl->names.erase(it);
  return true;
}

// The hit test is done by the search flags: hidden controls are passed over and the topmost match
// wins. FindByPoint therefore accepts whatever it is offered.
CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_impl->root) return nullptr;
  // Positions must be current before hit testing.
  const_cast<CPaintManagerUI*>(this)->UpdateLayout();
  return m_impl->root->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}
CControlUI* CPaintManagerUI::FindControlForDbClick(POINT pt) const {
  if (!m_impl->root) return nullptr;
  const_cast<CPaintManagerUI*>(this)->UpdateLayout();
  auto proc = [](CControlUI* c, void* data) -> CControlUI* {
    // The search runs without UIFIND_HITTEST, so the rectangle is tested here. That lets it pass
    // over a control on top that ignores double clicks and find one beneath that accepts them.
    return c->IsDbClickEnabled() && CDuiRect(c->GetPos()).Contains(*static_cast<POINT*>(data)) ? c : nullptr;
  };
  return m_impl->root->FindControl(proc, &pt, UIFIND_VISIBLE | UIFIND_TOP_FIRST);
}
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  auto it = m_impl->names.find(pstrName ? pstrName : u"");
  return it == m_impl->names.end() ? nullptr : it->second;
}
// Searches below pParent, or the whole tree when it is null. Unlike FindControl it does not bring
// the layout up to date, so it works on the positions of the last layout.
CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
  if (!pParent) pParent = m_impl->root;
  if (!pParent) return nullptr;
  return pParent->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
  if (!pParent) pParent = m_impl->root;
  if (!pParent || !pstrName) return nullptr;
  return pParent->FindControl(FindVisibleByName, const_cast<WCHAR*>(pstrName), UIFIND_ALL);
}

// Marks the layout as stale and asks for a repaint; the work itself is done by the next
// UpdateLayout, so several calls in a row cost one layout.
void CPaintManagerUI::NeedUpdate() {
  m_impl->needUpdate = true;
  if (m_impl->hWnd) kit::InvalidateWindow(m_impl->hWnd, RECT{0, 0, 0, 0});
}

// Brings positions up to date if something asked for it or the client size changed. It is cheap
// when nothing did, which is why Paint and the mouse handlers call it freely.
void CPaintManagerUI::UpdateLayout() {
  if (!m_impl->root) return;
  SIZE sz = GetClientSize();
  RECT rc{0, 0, sz.cx, sz.cy};
  const RECT& cur = m_impl->root->GetPos();
  bool sizeChanged = cur.right - cur.left != sz.cx || cur.bottom - cur.top != sz.cy || cur.left != 0 || cur.top != 0;
  if (!m_impl->needUpdate && !sizeChanged) return;
  // Cleared before SetPos, so a control that calls NeedUpdate while being placed gets another
  // layout next time.
  m_impl->needUpdate = false;
  // An empty client area, such as 0 by 0, leaves the controls at their last positions instead of
  // squeezing them to nothing.
  if (rc.right > rc.left && rc.bottom > rc.top) m_impl->root->SetPos(rc, false);
  if (m_impl->firstLayout && m_impl->hWnd) {
    m_impl->firstLayout = false;
    // Sent through the queue, so handlers run after this layout and may change the tree. Without a
    // window the flag stays set and the message waits.
    SendNotify(m_impl->root, u"windowinit", 0, 0, true);
  }
}

void CPaintManagerUI::Invalidate() {
  if (m_impl->hWnd) kit::InvalidateWindow(m_impl->hWnd, RECT{0, 0, 0, 0});
}
void CPaintManagerUI::Invalidate(const RECT& rcItem) {
  if (m_impl->hWnd) kit::InvalidateWindow(m_impl->hWnd, rcItem);
}

// Layout comes first because painting uses the positions it sets.
void CPaintManagerUI::Paint(HDC hDC, const RECT& rcPaint) {
  UpdateLayout();
  if (m_impl->root) m_impl->root->DoPaint(hDC, rcPaint);
}

HDC CPaintManagerUI::GetPaintDC() const {
  // A measuring context: text sizes only, no painter.
  static kit::PaintDC measuring;
  // The context is one static object shared by the managers, and each call points it at the
  // caller. Measure with it at once, before another manager asks for it.
  measuring.manager = const_cast<CPaintManagerUI*>(this);
  return kit::ToHDC(&measuring);
}

// Takes the first size that is not zero: the test override, the real window, then the size set by
// SetInitSize, which serves until the window has one.
SIZE CPaintManagerUI::GetClientSize() const {
  if (m_impl->testClientSize.cx > 0 || m_impl->testClientSize.cy > 0) return m_impl->testClientSize;
  if (m_impl->hWnd) {
    SIZE sz = kit::ClientSizeOf(m_impl->hWnd);
    if (sz.cx > 0 || sz.cy > 0) return sz;
  }
  return m_impl->initSize;
}
void CPaintManagerUI::SetClientSizeForTesting(SIZE sz) {
  m_impl->testClientSize = sz;
  m_impl->needUpdate = true;
}
POINT CPaintManagerUI::GetMousePos() const { return m_impl->mouse; }

SIZE CPaintManagerUI::GetInitSize() const { return m_impl->initSize; }
void CPaintManagerUI::SetInitSize(int cx, int cy) { m_impl->initSize = SIZE{cx, cy}; }
RECT CPaintManagerUI::GetSizeBox() const { return m_impl->sizeBox; }
void CPaintManagerUI::SetSizeBox(const RECT& rc) { m_impl->sizeBox = rc; }
RECT CPaintManagerUI::GetCaptionRect() const { return m_impl->caption; }
void CPaintManagerUI::SetCaptionRect(const RECT& rc) { m_impl->caption = rc; }
SIZE CPaintManagerUI::GetRoundCorner() const { return m_impl->roundCorner; }
void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
  m_impl->roundCorner = SIZE{cx, cy};
  Invalidate();
}
SIZE CPaintManagerUI::GetMinInfo() const { return m_impl->minInfo; }
// Negative values count as 0. The stored size is kept even when there is no widget yet, but it is
// then not applied here.
void CPaintManagerUI::SetMinInfo(int cx, int cy) {
  m_impl->minInfo = SIZE{std::max(0, cx), std::max(0, cy)};
  QWidget* w = kit::WidgetOf(m_impl->hWnd);
  if (!w) return;
  // As on Windows, the minimum binds only a window the user can resize; the
  // program may size any other one below it (a tip its caller sizes). It
  // still gives a smaller window its size once.
  const RECT& box = m_impl->sizeBox;
  const bool userSized = box.left > 0 || box.top > 0 || box.right > 0 || box.bottom > 0 ||
                         (GetWindowLongW(m_impl->hWnd, GWL_STYLE) & WS_THICKFRAME) != 0;
  if (userSized) {
    w->setMinimumSize(m_impl->minInfo.cx, m_impl->minInfo.cy);
    return;
  }
  w->setMinimumSize(0, 0);
  // Grows a window once in the direction that is too small: with a minimum of 200 by 100, a window
  // of 150 by 120 becomes 200 by 120.
  if (w->width() < m_impl->minInfo.cx || w->height() < m_impl->minInfo.cy)
    w->resize(std::max(w->width(), static_cast<int>(m_impl->minInfo.cx)),
              std::max(w->height(), static_cast<int>(m_impl->minInfo.cy)));
}
SIZE CPaintManagerUI::GetMaxInfo() const { return m_impl->maxInfo; }
void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
  m_impl->maxInfo = SIZE{cx, cy};
  // Both sides must be above zero to bind the widget; otherwise the values are stored and an
  // earlier limit stays in force.
  if (QWidget* w = kit::WidgetOf(m_impl->hWnd); w && cx > 0 && cy > 0) w->setMaximumSize(cx, cy);
}
BYTE CPaintManagerUI::GetTransparent() const { return m_impl->opacity; }
void CPaintManagerUI::SetTransparent(int nOpacity) {
  // Clamped before the cast, as a BYTE would wrap: 300 becomes 255 here and not 44.
  m_impl->opacity = static_cast<BYTE>(std::clamp(nOpacity, 0, 255));
  kit::SetWindowOpacity(m_impl->hWnd, m_impl->opacity);
}
void CPaintManagerUI::SetBackgroundTransparent(bool bTrans) { m_impl->bkTransparent = bTrans; }
bool CPaintManagerUI::IsBackgroundTransparent() const { return m_impl->bkTransparent; }
void CPaintManagerUI::SetNeedUpdateShadowWin(bool bNeed) {
  m_impl->needShadowUpdate = bNeed;
  Invalidate();
}

void CPaintManagerUI::ApplySkin(const DuiSkinInfo& info) {
  CControlUI* root = m_impl->root;
  if (!root) return;
  // The layout's own background stays on top of the skin's picture.
  static const char16_t kLayoutBk[] = u"__layout_bkimage";
  auto it = m_impl->defaults.find(kLayoutBk);
  // The root's own picture is saved on the first call, under a key of the attribute map, because
  // SetBkImage below overwrites it. With "b.png" in the layout, skin "s.png" gives "s.png b.png",
  // and a later "t.png" gives "t.png b.png" instead of piling up.
  if (it == m_impl->defaults.end())
    it = m_impl->defaults.emplace(kLayoutBk, CDuiString(root->GetBkImage()).Str()).first;
  CDuiString bk = info.sBkImage;
  if (!it->second.empty()) bk = bk.IsEmpty() ? CDuiString(it->second) : bk + u" " + CDuiString(it->second);
  root->SetBkImage(bk);
  // A colour of 0 means the skin does not set it, so the current one stays.
  if (info.dwBkColor) root->SetBkColor(info.dwBkColor);
  if (info.dwTextColor) m_impl->defaultFontColor = info.dwTextColor;
  Invalidate();
}

DWORD CPaintManagerUI::GetDefaultFontColor() const { return m_impl->defaultFontColor; }
void CPaintManagerUI::SetDefaultFontColor(DWORD dwColor) { m_impl->defaultFontColor = dwColor; }
DWORD CPaintManagerUI::GetDefaultDisabledColor() const { return m_impl->defaultDisabledColor; }
void CPaintManagerUI::SetDefaultDisabledColor(DWORD dwColor) { m_impl->defaultDisabledColor = dwColor; }
TFontInfo* CPaintManagerUI::GetDefaultFontInfo() {
  // Measured again at each request, so the caller gets a height that fits the text measurer now in
  // use.
  m_impl->defaultFont.iLineHeight = GetTextMeasurer().LineHeight(m_impl->defaultFont);
  return &m_impl->defaultFont;
}
void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  TFontInfo& f = m_impl->defaultFont;
  f.sFontName = pStrFontName ? pStrFontName : u"";
  f.iSize = nSize;
  f.bBold = bBold;
  f.bUnderline = bUnderline;
  f.bItalic = bItalic;
  m_impl->ResetFontHandle(f, m_impl->defaultFontHandle);
}
// Registers a font under id, or changes the one already there. The map entry is updated in place,
// so a TFontInfo pointer from GetFontInfo(id) stays valid, while the HFONT is replaced.
HFONT CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  TFontInfo& f = m_impl->fonts[id];
  f.sFontName = pStrFontName ? pStrFontName : u"";
  f.iSize = nSize;
  f.bBold = bBold;
  f.bUnderline = bUnderline;
  f.bItalic = bItalic;
  m_impl->ResetFontHandle(f, m_impl->fontHandles[id]);
  return f.hFont;
}
HFONT CPaintManagerUI::GetFont(int id) { return GetFontInfo(id)->hFont; }
// Never returns null: an unknown id yields the default font, which is why GetFont can dereference
// the result.
TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
  auto it = m_impl->fonts.find(id);
  if (it == m_impl->fonts.end()) return GetDefaultFontInfo();
  it->second.iLineHeight = GetTextMeasurer().LineHeight(it->second);
  return &it->second;
}
TFontInfo* CPaintManagerUI::GetFontInfo(HFONT hFont) {
  for (auto& [id, f] : m_impl->fonts)
    if (f.hFont == hFont) return GetFontInfo(id);
  return GetDefaultFontInfo();
}

// May decode stored bytes or wait for another thread, so the first call for a picture can be slow.
// It does not read files.
const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) { return m_impl->Find(bitmap ? bitmap : u""); }
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
  std::u16string key = bitmap ? bitmap : u"";
  // Each mask makes its own image, so it is part of the key: "a.png" with mask 0xFF00FF is filed
  // as "a.png#mask16711935".
  if (mask) key += u"#mask" + CDuiString::FromUtf8(std::to_string(mask)).Str();
  if (auto it = m_impl->images.find(key); it != m_impl->images.end()) return it->second;
  if (!mask) return AddImage(bitmap, type, mask);
  // A masked image is made from the stored bytes but leaves them in place, because the plain form
  // of the picture may still have to be decoded from them.
  const auto bytes = m_impl->undecoded.find(bitmap ? bitmap : u"");
  TImageInfo* info = bytes == m_impl->undecoded.end()
                         ? CRenderEngine::LoadImage(ResolvePath(bitmap), type, mask)
                         : CRenderEngine::LoadImage(bytes->second.data.get(), static_cast<DWORD>(bytes->second.size), mask);
  if (!info) return nullptr;
  m_impl->images[key] = info;
  return info;
}
// Returns the known image or loads it from a CxImage or a file. The result is filed under the
// plain name; masked images get their own key in GetImageEx.
const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
  if (const TImageInfo* have = GetImage(bitmap)) return have;
  // A picture held as a CxImage already shares its pixels instead of being
  // decoded again (a chat display asks for both forms of every picture).
  const CxImage* held = mask ? nullptr : GetxImage(bitmap);
  TImageInfo* info = held && held->IsValid() ? CRenderEngine::LoadImage(*held, 0)
                                             : CRenderEngine::LoadImage(ResolvePath(bitmap), type, mask);
  if (!info) return nullptr;
  m_impl->images[bitmap ? bitmap : u""] = info;
  return info;
}
// Takes ownership of data. If the name is in use, data is freed and the existing image returned,
// so callers must go on with the result and not with the pointer they passed.
const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, TImageInfo* data) {
  if (!data) return nullptr;
  if (const TImageInfo* have = GetImage(bitmap)) {
    if (have != data) CRenderEngine::FreeImage(data);
    return have;
  }
  m_impl->images[bitmap ? bitmap : u""] = data;
  return data;
}
const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight, bool bAlpha) {
  if (!hBitmap) return nullptr;
  auto* info = new TImageInfo;
  info->hBitmap = hBitmap;
  info->nX = iWidth;
  info->nY = iHeight;
  info->bAlpha = bAlpha;
  return AddImage(bitmap, info);
}
// Takes ownership and frees the image held before, so TImageInfo pointers fetched earlier for this
// name are no longer valid.
const TImageInfo* CPaintManagerUI::ReplaceImage(LPCTSTR bitmap, TImageInfo* data) {
  if (!data) return nullptr;
  std::u16string key = bitmap ? bitmap : u"";
  // Comes before the erase, because a worker may still be reading the bytes that the erase frees.
  // Its image, now filed, is then replaced below like any other.
  m_impl->Settle(key);
  m_impl->undecoded.erase(key);
  auto it = m_impl->images.find(key);
  if (it != m_impl->images.end()) {
    // Handing in the image already stored must not free it.
    if (it->second == data) return data;
    CRenderEngine::FreeImage(it->second);
  }
  m_impl->images[key] = data;
  Invalidate();
  return data;
}
void CPaintManagerUI::ReplaceImageData(LPCTSTR bitmap, std::vector<BYTE> data) {
  auto copy = std::make_unique<BYTE[]>(data.size());
  std::copy(data.begin(), data.end(), copy.get());
  ReplaceImageData(bitmap, std::move(copy), data.size());
}
// Stores the encoded file and drops the old image; the new one is decoded by Find on first use or
// by DecodeAhead. A picture replaced several times before it is drawn is thus decoded once.
void CPaintManagerUI::ReplaceImageData(LPCTSTR bitmap, std::unique_ptr<BYTE[]> data, size_t size) {
  std::u16string key = bitmap ? bitmap : u"";
  m_impl->Settle(key);
  if (auto it = m_impl->images.find(key); it != m_impl->images.end()) {
    CRenderEngine::FreeImage(it->second);
    m_impl->images.erase(it);
  }
  // A null buffer is recorded with size 0, whatever size was passed, so a decoder is not told to
  // read bytes that do not exist.
  const size_t kept = data ? size : 0;
  m_impl->undecoded[std::move(key)] = Impl::PictureBytes{std::move(data), kept};
  Invalidate();
}
void CPaintManagerUI::DecodeAhead(LPCTSTR bitmap) { DecodeAhead(std::vector<std::u16string>{bitmap ? bitmap : u""}); }
// Starts decoding the named pictures on one worker thread and returns at once. Each name gets a
// promise whose future goes into decoding; Settle later collects it. The worker works on bytes and
// paths prepared here and does not touch the manager's maps.
void CPaintManagerUI::DecodeAhead(const std::vector<std::u16string>& bitmaps) {
  struct Picture {
    const BYTE* data;  // null: read from file
    DWORD size;
    CDuiString file;
    std::promise<TImageInfo*> done;
  };
  // Shared with the worker, so the promises and paths live until it finishes, even though this
  // function has returned by then.
  auto pictures = std::make_shared<std::vector<Picture>>();
  std::vector<std::u16string> keys;
  for (const std::u16string& key : bitmaps) {
    // Skips empty names, pictures finished or under way, and repeats within the list, so a name
    // has one decode at a time and the emplace at the end always finds a free slot.
    if (key.empty() || m_impl->images.count(key) || m_impl->decoding.count(key) ||
        std::find(keys.begin(), keys.end(), key) != keys.end())
      continue;
    const auto bytes = m_impl->undecoded.find(key);
    if (bytes != m_impl->undecoded.end())
      pictures->push_back(Picture{bytes->second.data.get(), static_cast<DWORD>(bytes->second.size), {}, {}});
    else
      pictures->push_back(Picture{nullptr, 0, ResolvePath(key.c_str()), {}});
    keys.push_back(key);
  }
  if (keys.empty()) return;
  std::vector<std::future<TImageInfo*>> results;
  // The futures are taken before the thread starts, and after the vector has stopped growing.
  for (Picture& picture : *pictures) results.push_back(picture.done.get_future());
  // Finished threads are let go: a window that changes pictures often keeps none.
  std::erase_if(m_impl->decoders, [](const std::future<void>& decoder) {
    // Only finished ones are erased: destroying a future from std::async waits for its thread,
    // which would block the caller here.
    return decoder.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  try {
    // One thread for all: a picture a thread costs more than the small ones take.
    m_impl->decoders.push_back(std::async(std::launch::async, [pictures] {
      for (Picture& picture : *pictures) {
        TImageInfo* info = nullptr;
        try {
          info = picture.data ? CRenderEngine::LoadImage(picture.data, picture.size, 0)
                              : CRenderEngine::LoadImage(picture.file.GetData());
        } catch (...) {  // undrawable, as a failed decode is
        }
        // Set on failure too, with null, because Settle waits in get() for a value from each
        // picture.
        picture.done.set_value(info);
      }
    }));
  } catch (const std::system_error&) {  // no thread to be had: decoded when first drawn
    // Nothing has been entered in decoding yet, so the names look untouched: stored bytes are
    // still in undecoded and Find decodes them as usual.
    return;
  }
  // Done after the thread exists, so an entry in decoding always has somebody working on it. The
  // worker may already be finished; its result waits in the future.
  for (std::size_t i = 0; i < keys.size(); ++i) m_impl->decoding.emplace(std::move(keys[i]), std::move(results[i]));
}
bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap) {
  m_impl->Settle(bitmap ? bitmap : u"");
  // Bytes that were never decoded count as a picture too, so removing them reports true even
  // though there is no image to free.
  const bool undecoded = m_impl->undecoded.erase(bitmap ? bitmap : u"") > 0;
  auto it = m_impl->images.find(bitmap ? bitmap : u"");
  if (it == m_impl->images.end()) return undecoded;
  CRenderEngine::FreeImage(it->second);
  m_impl->images.erase(it);
  return true;
}
void CPaintManagerUI::RemoveAllImages() {
  // Must precede both clears: workers read the bytes in undecoded, and their images have to be in
  // the map to be freed.
  m_impl->SettleAll();
  for (auto& [k, info] : m_impl->images) CRenderEngine::FreeImage(info);
  m_impl->images.clear();
  m_impl->undecoded.clear();
}

CxImage* CPaintManagerUI::GetxImage(LPCTSTR bitmap) {
  auto it = m_impl->ximages.find(bitmap ? bitmap : u"");
  return it == m_impl->ximages.end() ? nullptr : it->second.get();
}
CxImage* CPaintManagerUI::AddxImage(LPCTSTR bitmap) {
  if (CxImage* have = GetxImage(bitmap)) return have;
  if (!bitmap || !*bitmap) return nullptr;
  return AddxImage(bitmap, LoadxImage(ResolvePath(bitmap), true));
}
// Takes ownership of data; when the name already has a picture, data is deleted and the existing
// one returned. A null from a failed load passes through without creating an entry.
CxImage* CPaintManagerUI::AddxImage(LPCTSTR bitmap, CxImage* data) {
  if (!data) return nullptr;
  if (CxImage* have = GetxImage(bitmap)) {
    if (have != data) delete data;
    return have;
  }
  m_impl->ximages[bitmap ? bitmap : u""].reset(data);
  return data;
}
CxImage* CPaintManagerUI::ReplacexImage(LPCTSTR bitmap, CxImage* data) {
  if (!data) return nullptr;
  std::unique_ptr<CxImage>& slot = m_impl->ximages[bitmap ? bitmap : u""];
  if (slot.get() == data) return data;
  // The old picture is kept until the manager is destroyed, so memory grows with each replacement,
  // in exchange for pointers that stay valid.
  if (slot) m_impl->retiredXImages.push_back(std::move(slot));
  slot.reset(data);
  Invalidate();
  return data;
}
bool CPaintManagerUI::RemovexImage(LPCTSTR bitmap) {
  auto it = m_impl->ximages.find(bitmap ? bitmap : u"");
  if (it == m_impl->ximages.end()) return false;
  m_impl->retiredXImages.push_back(std::move(it->second));
  m_impl->ximages.erase(it);
  return true;
}
// Loads a picture without registering it; the caller owns the result. Relative paths are taken
// from the shared resource path, not the window's skin folder, unless bFullPath says the path is
// already complete.
CxImage* CPaintManagerUI::LoadxImage(LPCTSTR pstrPath, bool bFullPath) {
  if (!pstrPath || !*pstrPath) return nullptr;
  CDuiString path(pstrPath);
  path.Replace(u"\\", u"/");
  if (!bFullPath && path.GetAt(0) != u'/') {
    CDuiString folder = GetResourcePath();
    if (!folder.IsEmpty() && folder.GetAt(0) != u'/') folder = GetInstancePath() + folder;
    path = folder + path;
  }
  auto image = std::make_unique<CxImage>();
  if (!image->Load(path)) return nullptr;
  return image.release();
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
  m_impl->defaults[pStrControlName ? pStrControlName : u""] = pStrControlAttrList ? pStrControlAttrList : u"";
}
// The pointer leads into the stored string and holds until that entry is changed or removed.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
  auto it = m_impl->defaults.find(pStrControlName ? pStrControlName : u"");
  return it == m_impl->defaults.end() ? nullptr : it->second.c_str();
}
bool CPaintManagerUI::RemoveDefaultAttributeList(LPCTSTR pStrControlName) {
  return m_impl->defaults.erase(pStrControlName ? pStrControlName : u"") > 0;
}
void CPaintManagerUI::RemoveAllDefaultAttributeList() { m_impl->defaults.clear(); }

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto& group = m_impl->optionGroups[pStrGroupName ? pStrGroupName : u""];
  if (std::find(group.begin(), group.end(), pControl) != group.end()) return false;
  group.push_back(pControl);
  return true;
}
// Returns null for an unknown group. The vector can also be empty, since ForgetControl takes
// controls out without removing the group.
const std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) const {
  auto it = m_impl->optionGroups.find(pStrGroupName ? pStrGroupName : u"");
  return it == m_impl->optionGroups.end() ? nullptr : &it->second;
}
void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto it = m_impl->optionGroups.find(pStrGroupName ? pStrGroupName : u"");
  if (it == m_impl->optionGroups.end()) return;
  auto& g = it->second;
  g.erase(std::remove(g.begin(), g.end(), pControl), g.end());
  // An emptied group is dropped, so GetOptionGroup answers null again.
  if (g.empty()) m_impl->optionGroups.erase(it);
}

CControlUI* CPaintManagerUI::GetFocus() const { return m_impl->focus; }
void CPaintManagerUI::SetFocus(CControlUI* pControl) {
  if (pControl == m_impl->focus) return;
  if (m_impl->focus) {
    CControlUI* old = m_impl->focus;
    // Cleared before the events go out, so a handler that asks for the focus does not find the
    // control that is losing it.
    m_impl->focus = nullptr;
    m_impl->FireEvent(old, UIEVENT_KILLFOCUS, m_impl->mouse, 0, 0);
    SendNotify(old, u"killfocus");
  }
  // A control that is hidden, disabled or owned by another manager is refused, and the window is
  // then left without a focused control, as the old one has already been told.
  if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
    m_impl->focus = pControl;
    m_impl->FireEvent(pControl, UIEVENT_SETFOCUS, m_impl->mouse, 0, 0);
    SendNotify(pControl, u"setfocus");
  }
  kit::RefreshInputMethod(m_impl->hWnd);
}
void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) { SetFocus(pControl); }
// Capture is just a flag here. Mouse moves follow d.click, which the button-down handler sets
// along with it.
void CPaintManagerUI::SetCapture() { m_impl->captured = true; }
void CPaintManagerUI::ReleaseCapture() { m_impl->captured = false; }
bool CPaintManagerUI::IsCaptured() const { return m_impl->captured; }
CControlUI* CPaintManagerUI::GetEventClick() const { return m_impl->click; }

// Receives the ticks of the managers' timers. The callback is static and gets just the thread
// timer's id, so TimerOwners supplies the manager and its list supplies the control and the
// control's own timer id. Nothing may be read from the entry after FireEvent, as the handler may
// kill the timer and erase it.
void CPaintManagerUI::OnControlTimer(HWND, UINT, UINT_PTR threadTimer, DWORD) {
  auto owner = TimerOwners().find(threadTimer);
  if (owner == TimerOwners().end()) return;
  Impl& d = *owner->second->m_impl;
  auto it = std::find_if(d.timers.begin(), d.timers.end(),
                         [&](const ControlTimer& t) { return t.threadTimer == threadTimer; });
  if (it != d.timers.end()) d.FireEvent(it->control, UIEVENT_TIMER, d.mouse, it->id, 0);
}

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
  if (!pControl) return false;
  kit::AttachQueueToQtLoop();
  for (auto& t : m_impl->timers) {
    // A control's timer is known by the pair of control and id. Setting it again restarts the same
    // platform timer with the new period, so the owner entry stays right and the control does not
    // get two ticks.
    if (t.control == pControl && t.id == nTimerID) {
      ::SetTimer(nullptr, t.threadTimer, uElapse, &CPaintManagerUI::OnControlTimer);
      t.period = uElapse;
      return true;
    }
  }
  const UINT_PTR threadTimer = ::SetTimer(nullptr, 0, uElapse, &CPaintManagerUI::OnControlTimer);
  if (!threadTimer) return false;
  TimerOwners()[threadTimer] = this;
  m_impl->timers.push_back(ControlTimer{pControl, nTimerID, threadTimer, uElapse});
  return true;
}
bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  // Two controls may use the same nTimerID, so both fields are compared. Returns false if there is
  // no such timer.
  auto& ts = m_impl->timers;
  auto it = std::find_if(ts.begin(), ts.end(),
                         [&](const ControlTimer& t) { return t.control == pControl && t.id == nTimerID; });
  if (it == ts.end()) return false;
  StopTimer(*it);
  ts.erase(it);
  return true;
}
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  auto& ts = m_impl->timers;
  for (auto it = ts.begin(); it != ts.end();) {
    if (it->control == pControl) {
      StopTimer(*it);
      it = ts.erase(it);
    } else {
      ++it;
    }
  }
}
void CPaintManagerUI::RemoveAllTimers() {
  for (auto& t : m_impl->timers) StopTimer(t);
  m_impl->timers.clear();
}
std::vector<TControlTimerInfo> CPaintManagerUI::GetLiveTimersForTesting() const {
  std::vector<TControlTimerInfo> out;
  for (const auto& t : m_impl->timers) out.push_back({t.control, t.id, t.period});
  return out;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* p) { return AddUnique(m_impl->notifiers, p); }
bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) {
  auto& n = m_impl->notifiers;
  auto it = std::find(n.begin(), n.end(), p);
  if (it == n.end()) return false;
  *it = nullptr;  // erased after the current round
  // Outside a round the empty slot is removed at once. During one it stays, so the indexes in
  // SendNotify do not shift and no listener is skipped; the outermost round clears it away.
  if (m_impl->notifyDepth == 0) n.erase(std::remove(n.begin(), n.end(), nullptr), n.end());
  return true;
}

// Delivers a notification now, or queues a copy for Flush. The mouse position is stamped on each
// pass, but the time only if it is still 0, so a queued message keeps the time it was raised at.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  Msg.ptMouse = m_impl->mouse;
  if (!Msg.dwTimestamp) Msg.dwTimestamp = kit::TickCount();
  if (bAsync) {
    m_impl->asyncNotify.push_back(PendingNotify{Msg});
    m_impl->PostFlush();
    return;
  }
  if (Msg.pSender) {
    // The control's own handlers first; false stops the delivery.
    if (!Msg.pSender->OnNotify(&Msg)) return;
  }
  ++m_impl->notifyDepth;
  auto& n = m_impl->notifiers;
  // Walks by index and reads the size each time, because Notify may add listeners and make the
  // vector reallocate. One added during the round gets this message too.
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i]) n[i]->Notify(Msg);
  if (--m_impl->notifyDepth == 0) n.erase(std::remove(n.begin(), n.end(), nullptr), n.end());
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p) { return AddUnique(m_impl->preFilters, p); }
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p) { return RemoveOne(m_impl->preFilters, p); }
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) { return AddUnique(m_impl->filters, p); }
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) { return RemoveOne(m_impl->filters, p); }

// Discards a control that may still be running code further up the stack: it is detached now and
// deleted by the next Flush. The control must already be out of its parent, or it would be deleted
// twice.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  if (!pControl) return;
  m_impl->Reap(pControl);
  pControl->SetManager(this, nullptr, false);
  m_impl->delayedCleanup.push_back(pControl);
  m_impl->PostFlush();
}

// Clears what the manager holds about one control, without deleting it or visiting its children;
// Reap does that walk. It sends no events, so a dying control is not called.
void CPaintManagerUI::ForgetControl(CControlUI* pControl) {
  if (!pControl) return;
  Impl& d = *m_impl;
  kit::ToolTipForget(pControl);
  if (d.focus == pControl) d.focus = nullptr;
  if (d.hover == pControl) d.hover = nullptr;
  if (d.click == pControl) {
    d.click = nullptr;
    // A press on this control ends with it, so the capture it took is given up as well.
    d.captured = false;
  }
  RemoveName(pControl);
  KillTimer(pControl);
  for (auto& [name, group] : d.optionGroups) group.erase(std::remove(group.begin(), group.end(), pControl), group.end());
  // The message stays in the queue with a null sender, and Flush decides whether it is still
  // delivered.
  for (auto& n : d.asyncNotify)
    if (n.msg.pSender == pControl) n.msg.pSender = nullptr;
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  // Iterates over a copy, because a filter may add or remove filters while it handles the message.
  // The first one that reports handled ends the search.
  const auto filters = m_impl->preFilters;
  for (IMessageFilterUI* f : filters) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  return false;
}

// Turns a window message into control events. True means it was dealt with here; most input
// returns false after the event has been sent, so the window can still process it. Controls of
// another manager are ignored in hit tests.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  Impl& d = *m_impl;
  {
    const auto filters = d.filters;
    for (IMessageFilterUI* f : filters) {
      bool handled = false;
      LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
      if (handled) {
        lRes = r;
        return true;
      }
    }
  }
  // The macros keep the sign, which matters for points left of or above the origin. The value has
  // a meaning for mouse messages only and is simply unused for the others.
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (uMsg) {
    case WM_SIZE:
      NeedUpdate();
      return false;
    case WM_MOUSEMOVE: {
      d.mouse = pt;
      UpdateLayout();
      CControlUI* c = FindControl(pt);
      if (c && c->GetManager() != this) c = nullptr;
      if (c != d.hover) {
        CControlUI* old = d.hover;
        // The new hover is stored before the leave and enter events, so a handler that moves
        // things or forgets a control changes the current state and not an old one.
        d.hover = c;
        if (old) d.FireEvent(old, UIEVENT_MOUSELEAVE, pt, wParam, lParam);
        if (c) d.FireEvent(c, UIEVENT_MOUSEENTER, pt, wParam, lParam);
      }
      if (!d.click) kit::ToolTipHover(this, d.hover);
      // While a button is held, moves go to the pressed control even when the pointer has left it,
      // so dragging works; the hover above is tracked all the same.
      if (d.click)
        d.FireEvent(d.click, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
      else if (d.hover)
        d.FireEvent(d.hover, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
      return false;
    }
    case WM_SETCURSOR: {
      // Reached only when the window left the cursor to its controls.
      if (LOWORD(lParam) != HTCLIENT) return false;
      UpdateLayout();
      CControlUI* c = FindControl(kit::CursorClientPoint());
      if (!c || c->GetManager() != this) return false;
      const unsigned before = kit::CursorChanges();
      if (c->GetControlFlags() & UIFLAG_SETCURSOR) d.FireEvent(c, UIEVENT_SETCURSOR, d.mouse, wParam, lParam);
      // The counter shows whether the control's handler chose a cursor. If it did not, a default
      // is picked: a hand if the control asks for it, a text beam for a rich edit, else an arrow.
      if (kit::CursorChanges() == before) {
        LPCWSTR shape = c->IsHandCursor() ? IDC_HAND : c->GetInterface(u"RichEdit") ? IDC_IBEAM : IDC_ARROW;
        ::SetCursor(LoadCursorW(nullptr, shape));
      }
      lRes = TRUE;
      return true;
    }
    case WM_MOUSELEAVE: {
      kit::ToolTipCancel(this);
      if (d.hover) {
        CControlUI* old = d.hover;
        d.hover = nullptr;
        d.FireEvent(old, UIEVENT_MOUSELEAVE, d.mouse, wParam, lParam);
      }
      return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      kit::ToolTipCancel(this);
      d.mouse = pt;
      UpdateLayout();
      CControlUI* c = FindControl(pt);
      if (!c || c->GetManager() != this) return false;
      // A second click on a control without double-click support is sent as an ordinary press, so
      // fast clicking loses none.
      bool dbl = uMsg == WM_LBUTTONDBLCLK && c->IsDbClickEnabled();
      // Focus moves before the press is sent, so the control losing it can react before the new
      // one acts on the click.
      SetFocus(c);
      if (!c) return false;
      d.click = c;
      SetCapture();
      d.FireEvent(c, dbl ? UIEVENT_DBLCLICK : UIEVENT_BUTTONDOWN, pt, wParam, lParam);
      return false;
    }
    case WM_LBUTTONUP: {
      d.mouse = pt;
      if (!d.click) return false;
      // The release goes to the control that was pressed, wherever the pointer is now. d.click
      // stays set during the event, so GetEventClick still answers in its handler.
      CControlUI* c = d.click;
      ReleaseCapture();
      d.FireEvent(c, UIEVENT_BUTTONUP, pt, wParam, lParam);
      d.click = nullptr;
      return false;
    }
    case WM_RBUTTONDOWN: {
      kit::ToolTipCancel(this);
      d.mouse = pt;
      UpdateLayout();
      CControlUI* c = FindControl(pt);
      if (!c || c->GetManager() != this) return false;
      SetFocus(c);
      d.FireEvent(c, UIEVENT_RBUTTONDOWN, pt, wParam, lParam);
      return false;
    }
    case WM_CONTEXTMENU: {
      // lParam holds screen coordinates.
      POINT origin = kit::ScreenOriginOf(d.hWnd);
      POINT client{pt.x - origin.x, pt.y - origin.y};
      d.mouse = client;
      // FindControl brings the layout up to date itself, so no separate UpdateLayout is needed.
      CControlUI* c = FindControl(client);
      if (!c || c->GetManager() != this) return false;
      d.FireEvent(c, UIEVENT_CONTEXTMENU, client, reinterpret_cast<WPARAM>(c), 0);
      return false;
    }
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike moves and button presses, so they are made
      // relative to the window before the hit test.
      POINT origin = kit::ScreenOriginOf(d.hWnd);
      POINT client{pt.x - origin.x, pt.y - origin.y};
      CControlUI* c = FindControl(client);
      if (!c || c->GetManager() != this) return false;
      // The high word is signed: 0xFF88 is -120 and gives the event wParam 1, while 0x0078 is 120
      // and gives 0. The distance itself is not passed in wParam.
      const int delta = static_cast<short>(HIWORD(wParam));
      d.FireEvent(c, UIEVENT_SCROLLWHEEL, client, delta < 0 ? 1 : 0, lParam);
      return false;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN: {
      // Tab moves the focus unless the focused control claims the key with UIFLAG_WANTTAB.
      // GetKeyState is negative while Shift is down, so the last argument is true for a plain Tab.
      if (uMsg == WM_KEYDOWN && wParam == VK_TAB && !(d.focus && (d.focus->GetControlFlags() & UIFLAG_WANTTAB))) {
        SetFocus(kit::NextTabStop(d.root, d.focus, GetKeyState(VK_SHIFT) >= 0));
        return true;
      }
      if (!d.focus) return false;
      int type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN
                 : uMsg == WM_KEYUP ? UIEVENT_KEYUP
                 : uMsg == WM_CHAR  ? UIEVENT_CHAR
                                    : UIEVENT_SYSKEY;
      // Keys go to the focused control, not the one under the mouse. wParam is passed on as the
      // character too: a real character for WM_CHAR, a key code for the others.
      d.FireEvent(d.focus, type, d.mouse, wParam, lParam, static_cast<WCHAR>(wParam));
      return false;
    }
    // The window losing focus leaves d.focus alone, so the same control is still the focused one
    // when the window is active again.
    case WM_KILLFOCUS:
      return false;
    default:
      return false;
  }
}

}  // namespace DuiLib
