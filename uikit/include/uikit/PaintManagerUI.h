#pragma once
// The paint manager of one skinned window: holds its control tree, fonts,
// images and default attributes, paints the tree, turns window messages into
// control events and sends the controls' notifications to the listeners.
//
// User-interface thread only. The window that calls Init owns the manager;
// the manager owns the root control given to AttachDialog and deletes it in
// its destructor. Controls removed while a notification runs are deleted
// after it (deferred clean-up), so a handler may rebuild its own row.

#include <memory>
#include <string>
#include <vector>

#include "platform/Message.h"
#include "uikit/ControlUI.h"

namespace DuiLib {

class CxImage;

struct TFontInfo {
  HFONT hFont = nullptr;
  CDuiString sFontName;
  int iSize = 12;  // pixels
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  int iLineHeight = 0;  // measured by the text measurer
};

// A decoded image. hBitmap is the kit's bitmap handle (32-bit ARGB pixels,
// premultiplied is not assumed); the image belongs to whoever made it until it
// is added to a paint manager, which then owns it.
struct TImageInfo {
  HBITMAP hBitmap = nullptr;
  int nX = 0;
  int nY = 0;
  bool bAlpha = false;
  CDuiString sResType;
  DWORD dwMask = 0;
};

// A skin: the background colour of the root (0 keeps the layout's), the
// default text colour (0 keeps the layout's) and the background image string
// drawn under the layout's own background image.
struct DuiSkinInfo {
  DWORD dwBkColor = 0;
  DWORD dwTextColor = 0;
  CDuiString sBkImage;
};

struct TControlTimerInfo {
  CControlUI* pControl;
  UINT nTimerID;
  UINT uElapse;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
  ~CPaintManagerUI();

  // Process-wide: the program's instance, its folder and the skin folder that
  // relative layout and image paths start from.
  static void SetInstance(HINSTANCE hInst);
  static HINSTANCE GetInstance();
  static CDuiString GetInstancePath();
  static void SetResourcePath(LPCTSTR pStrPath);
  static CDuiString GetResourcePath();
  // Ends the kit's process-wide state (shared images, fonts of all managers).
  static void Term();
  // The user-interface thread's loop: Qt waits, and the thread's platform
  // queue (posted messages, sends from other threads, timers) is served from
  // it. Returns the code given to PostQuitMessage.
  static int MessageLoop();
  // For loops that take messages themselves: the kit's windows see their
  // message filters in HandleMessage, so nothing is left to translate.
  static bool TranslateMessage(const MSG* pMsg);

  void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
  HWND GetPaintWindow() const;
  // The window's own folder for this manager's images; empty uses the
  // process-wide resource path.
  void SetSkinFolder(LPCTSTR pstrPath);
  CDuiString GetSkinFolder() const;
  // Turns a relative path into one under the skin folder; "\" becomes "/".
  CDuiString ResolvePath(LPCTSTR pstrPath) const;

  bool AttachDialog(CControlUI* pControl);
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  CControlUI* GetRoot() const;
  void ReapObjects(CControlUI* pControl);
  bool AddName(CControlUI* pControl);
  bool RemoveName(CControlUI* pControl);

  CControlUI* FindControl(POINT pt) const;
  // The top-most visible control at a point that accepts double-clicks,
  // whether or not it takes mouse input.
  CControlUI* FindControlForDbClick(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;

  // Layout of the whole tree at the client size; done before painting.
  void NeedUpdate();
  // Lays the tree out now when something changed since the last layout.
  void UpdateLayout();
  void Invalidate();
  void Invalidate(const RECT& rcItem);
  // Lays out (when needed) and paints the tree onto a device context.
  void Paint(HDC hDC, const RECT& rcPaint);
  // The measuring context for text sizes outside painting.
  HDC GetPaintDC() const;
  SIZE GetClientSize() const;
  // Client size used when there is no window (tests, off-window layout).
  void SetClientSizeForTesting(SIZE sz);
  POINT GetMousePos() const;

  SIZE GetInitSize() const;
  void SetInitSize(int cx, int cy);
  RECT GetSizeBox() const;
  void SetSizeBox(const RECT& rcSizeBox);
  RECT GetCaptionRect() const;
  void SetCaptionRect(const RECT& rcCaption);
  SIZE GetRoundCorner() const;
  void SetRoundCorner(int cx, int cy);
  SIZE GetMinInfo() const;
  void SetMinInfo(int cx, int cy);
  SIZE GetMaxInfo() const;
  void SetMaxInfo(int cx, int cy);
  BYTE GetTransparent() const;
  void SetTransparent(int nOpacity);
  void SetBackgroundTransparent(bool bTrans);
  bool IsBackgroundTransparent() const;
  void SetNeedUpdateShadowWin(bool bNeed);
  void ApplySkin(const DuiSkinInfo& info);

  // Fonts by index; index -1 or an unknown index is the default font.
  DWORD GetDefaultFontColor() const;
  void SetDefaultFontColor(DWORD dwColor);
  DWORD GetDefaultDisabledColor() const;
  void SetDefaultDisabledColor(DWORD dwColor);
  TFontInfo* GetDefaultFontInfo();
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT GetFont(int id);
  TFontInfo* GetFontInfo(int id);
  TFontInfo* GetFontInfo(HFONT hFont);

  // Images by name (a path, or any key). Get returns null when absent;
  // GetImageEx and AddImage(name) load the file when absent.
  const TImageInfo* GetImage(LPCTSTR bitmap);
  const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  const TImageInfo* AddImage(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  // Takes ownership of data (made by CRenderEngine::LoadImage) under the
  // name; keeps an existing image of that name and frees data in that case.
  const TImageInfo* AddImage(LPCTSTR bitmap, TImageInfo* data);
  const TImageInfo* AddImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight, bool bAlpha);
  // Like AddImage(name, data) but replaces an image of that name.
  const TImageInfo* ReplaceImage(LPCTSTR bitmap, TImageInfo* data);
  // Replaces the image of that name by a picture file's bytes, decoded on
  // the first lookup of the name: a window given many pictures pays only
  // for those it draws.
  void ReplaceImageData(LPCTSTR bitmap, std::vector<BYTE> data);
  // The same, taking over a buffer of size bytes (made with new[]) uncopied.
  void ReplaceImageData(LPCTSTR bitmap, std::unique_ptr<BYTE[]> data, size_t size);
  // Starts decoding the picture of the name on another thread, for one that
  // will be drawn soon: from the file bytes given under the name, else from
  // its file as drawing would read it. The first lookup takes the result,
  // waiting for it if need be. Nothing for a picture decoded already.
  void DecodeAhead(LPCTSTR bitmap);
  // The same for several pictures, decoded in turn on one thread.
  void DecodeAhead(const std::vector<std::u16string>& bitmaps);
  bool RemoveImage(LPCTSTR bitmap);
  void RemoveAllImages();

  // CxImage pictures by name, apart from the bitmaps above. The manager owns
  // them; callers keep the pointer (viewers draw and save through it), so an
  // image that is replaced or removed stays alive until the manager ends.
  CxImage* GetxImage(LPCTSTR bitmap);
  // Loads the file (resolved like AddImage) when the name is absent.
  CxImage* AddxImage(LPCTSTR bitmap);
  // Takes ownership of data under the name; keeps an existing image of that
  // name and deletes data in that case, so use the returned pointer.
  CxImage* AddxImage(LPCTSTR bitmap, CxImage* data);
  // Like AddxImage(name, data) but data takes the name's place.
  CxImage* ReplacexImage(LPCTSTR bitmap, CxImage* data);
  bool RemovexImage(LPCTSTR bitmap);
  // Decodes a picture file into a new CxImage the caller owns, or null.
  // bFullPath uses the path as given; otherwise a relative path starts at the
  // process-wide resource path. Any thread (the file reader calls it).
  static CxImage* LoadxImage(LPCTSTR pstrPath, bool bFullPath);

  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
  LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
  bool RemoveDefaultAttributeList(LPCTSTR pStrControlName);
  void RemoveAllDefaultAttributeList();

  CControlUI* GetFocus() const;
  void SetFocus(CControlUI* pControl);
  void SetFocusNeeded(CControlUI* pControl);
  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const;
  CControlUI* GetEventClick() const;

  // Control timers arrive as UIEVENT_TIMER (wParam = id), and as the "timer"
  // notification through the control's default event handling. They run on
  // the platform's timers and clock (see platform::TestTickClock).
  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  void KillTimer(CControlUI* pControl);
  void RemoveAllTimers();
  // Tests: the control timers running now, in the order they were set.
  std::vector<TControlTimerInfo> GetLiveTimersForTesting() const;

  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);

  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);

  // Option groups: options join by name, in the order they were added.
  bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  const std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName) const;
  void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);

  // Deletes the control after the current message or notification.
  void AddDelayedCleanup(CControlUI* pControl);
  // Forgets a control that is being deleted (focus, capture, hover, timers).
  void ForgetControl(CControlUI* pControl);

  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // The manager of a window, or null.
  static CPaintManagerUI* FromWindow(HWND hWnd);

 private:
  static void OnControlTimer(HWND, UINT, UINT_PTR threadTimer, DWORD);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace DuiLib
