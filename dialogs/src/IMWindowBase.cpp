/*
 * Base for dialog windows that applies the configured skin, gives plain rich edits a context menu
 * and ends windows that delete themselves. InitWindow runs the InitIMWindow hook and then
 * ApplySkin, which keeps the last usable skin while a missing one is requested, and runs again on
 * WM_SKIN_CHANGED. A "menu" notification opens the menu through PopupRichEditCommonMenu; the
 * chosen command returns as WM_RICHEDIT_MENU_CMD with the control's address, which is looked up in
 * the window's own tree before FireRichEditMenuEvent acts on it.
 */
#include "dialogs/IMWindowBase.h"

#include <cstdint>
#include <string>

#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "runtime/FileLogger.h"
#include "platform/Format.h"
#include "richedit/ContentBase.h"
#include "richedit/UIRichEditEx.h"
#include "setvara/AppConfig.h"
#include "setvara/SkinConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ControlUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"

#include "dialogs/IMImageHelper.h"
#include "dialogs/IMWindowMsg.h"

using namespace DuiLib;

namespace {

constexpr unsigned int kSysCfgSkinId = 263;  // SYSCFG_SKIN_ID
constexpr UINT kIconIM = 101;
// The IM library's kind of a skin archive download; the request comes back
// with its progress and completion events.
constexpr unsigned int kDownloadSkin = 6;

// Compares addresses only. The wanted pointer is never dereferenced, because its control may be
// gone by now.
CControlUI* MatchAddress(CControlUI* control, void* wanted) { return control == wanted ? control : nullptr; }

// The one picture item the chat control has selected, or null when the
// selection is anything else (or the edit is a plain rich edit). The fetched
// item list goes when this returns, on every path.
CRefPtr<ContentImage> SelectedPicture(CRichEditUI* pEdit) {
  auto* chat = dynamic_cast<CRichEditExUI*>(pEdit);
  if (!chat) return nullptr;
  long start = 0, end = 0;
  chat->GetSel(start, end);
  ContentList items;
  chat->GetContent(static_cast<int>(start), static_cast<int>(end), items);
  // Text beside the picture, or a second picture, makes the count differ from 1 and yields null.
  if (items.size() != 1 || items.front()->m_type != ContentBase::kImage) return nullptr;
  return CRefPtr<ContentImage>(static_cast<ContentImage*>(items.front().get()));
}

}  // namespace

CIMWindowBase::~CIMWindowBase() = default;

HWND CIMWindowBase::CreateEx(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                             int cx, int cy, HMENU hMenu, bool bShow, bool bCenter) {
  HWND hWnd = Create(hwndParent, pstrName, dwStyle, dwExStyle, x, y, cx, cy, hMenu);
  if (!hWnd) return nullptr;
  // Centred before it is shown, so the window does not jump on screen.
  if (bCenter) CenterWindow();
  if (bShow) ShowWindow(true, false);
  return hWnd;
}

LPCTSTR CIMWindowBase::GetWindowClassName() const { return u"zevorovere"; }

CDuiString CIMWindowBase::GetSkinFolder() { return CDuiString(CAppConfig::Instance().m_strSkinFolder); }

LRESULT CIMWindowBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_RICHEDIT_MENU_CMD) {
    // The menu command arrives some time after the menu was opened, so the address counts only if
    // a control in this window still has it. Otherwise the command is dropped, yet still reported
    // as handled.
    CControlUI* control = FindOwnControl(lParam);
    if (control && IsOwnedRichEdit(control))
      FireRichEditMenuEvent(static_cast<CRichEditUI*>(control->GetInterface(u"RichEdit")), static_cast<UINT>(wParam));
    return 0;
  }
  if (uMsg == WM_SKIN_CHANGED) {
    ApplySkin();
    return 0;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CIMWindowBase::InitWindow() {
  SetIcon(kIconIM);
  // The hook runs before the skin is applied, so a derived InitIMWindow cannot count on the skin's
  // colours or background being set.
  InitIMWindow();
  ApplySkin();
}

void CIMWindowBase::Notify(TNotifyUI& msg) {
  if (msg.sType == u"menu" && IsOwnedRichEdit(msg.pSender)) {
    POINT pt{0, 0};
    // The cursor position is in screen coordinates, as ShowMenu gets it.
    GetCursorPos(&pt);
    PopupRichEditCommonMenu(static_cast<CRichEditUI*>(msg.pSender->GetInterface(u"RichEdit")), pt);
  }
}

void CIMWindowBase::InitIMWindow() {}

// Callers cast the "RichEdit" interface straight away, so this also makes sure it is not null.
bool CIMWindowBase::IsOwnedRichEdit(CControlUI* pControl) {
  // Exact and case-sensitive: the chat control reports this class name too.
  return pControl && std::u16string(pControl->GetClass()) == u"RichEditUI" &&
         pControl->GetInterface(u"RichEdit") != nullptr;
}

CControlUI* CIMWindowBase::FindOwnControl(LPARAM lParam) const {
  CControlUI* root = const_cast<CPaintManagerUI&>(m_PaintManager).GetRoot();
  if (!root || !lParam) return nullptr;
  void* wanted = reinterpret_cast<void*>(lParam);
  // UIFIND_ALL searches without leaving out hidden or disabled controls.
  return root->FindControl(MatchAddress, wanted, UIFIND_ALL);
}

// A refused request is only logged, and the window carries on with the skin it has.
void CIMWindowBase::StartSkinDownload(int skinId) {
  ProtoValue request(ProtoValue::ObjectType);
  request[u"id"] = skinId;
  request[u"callProgress"] = 1;
  CTVPathMgr& paths = CTVPathMgr::Instance();
  const std::u16string url = paths.GetSkinDownloadUrl(skinId);
  if (!IMMain::Instance().DownloadFile(url, paths.GetSkinZipPath(skinId), 0, kDownloadSkin, request))
    FileLogger::Instance().Log(BaseLogger::kWarning, u"panelora: skin %d cannot be fetched from %s", skinId,
                               url.c_str());
}

void CIMWindowBase::ApplySkin() {
  int id = static_cast<int>(CIMSysCfgMgr::Instance().GetInt64Value(kSysCfgSkinId, 0));
  // A missing or zero setting means skin 1.
  if (id == 0) id = 1;
  if (CSkinConfig::Instance().GetSkinInfo(id)) {
    m_nSkinId = id;
  } else {
    // Shown once the archive is in and WM_SKIN_CHANGED comes.
    StartSkinDownload(id);
  }
  DuiSkinInfo info;
  // Uses m_nSkinId, not id: if skin 5 is configured but absent while 2 was the last one found, 2
  // is painted until 5 arrives.
  if (GetSkinInfo(static_cast<unsigned int>(m_nSkinId), info)) m_PaintManager.ApplySkin(info);
}

// 364 is the left edge of the part cut from the background picture, giving
// source='364,0,1100,500'.
bool CIMWindowBase::GetSkinInfo(unsigned int skinId, DuiSkinInfo& info) { return FillSkinInfo(skinId, info, 364); }

// Fills info from the wanted skin, or from the last one found while the wanted one is requested.
// Returns false with info untouched when neither is there.
bool CIMWindowBase::FillSkinInfo(unsigned int skinId, DuiSkinInfo& info, int nBkLeft) {
  int id = static_cast<int>(skinId);
  const SkinInfo* skin = CSkinConfig::Instance().GetSkinInfo(id);
  if (skin) {
    // Remembered as the fallback for later calls.
    m_nSkinId = id;
  } else {
    StartSkinDownload(id);
    id = m_nSkinId;
    skin = CSkinConfig::Instance().GetSkinInfo(id);
    if (!skin) return false;
  }
  info.dwBkColor = skin->color;
  info.dwTextColor = skin->textColor;
  // A skin without a picture leaves sBkImage as the caller passed it.
  if (skin->bkImage) {
    const std::u16string path = CTVPathMgr::Instance().GetSkinBkImagePath(id);
    info.sBkImage = CDuiString(platform::FormatW(
        u"file='%s' centerrect='%d,0,880,200' source='%d,0,1100,500' alignleft='true'", path.c_str(), nBkLeft,
        nBkLeft));
  }
  return true;
}

void CIMWindowBase::PopupRichEditCommonMenu(CRichEditUI* pEdit, POINT ptScreen) {
  if (!pEdit || !m_hWnd) return;
  auto* menu = new CMenuWnd(m_hWnd);
  menu->Init(nullptr, GetSkinFolder(), u"xml\\MenuCommon.xml", WM_RICHEDIT_MENU_CMD);
  const bool readOnly = pEdit->IsReadOnly();
  long start = 0, end = 0;
  pEdit->GetSel(start, end);
  const bool hasSel = start != end;
  const long length = pEdit->GetTextLength();
  // Cast to CControlUI* before it becomes a number, because FindOwnControl compares CControlUI
  // addresses; a pointer to the derived class may hold a different one.
  const auto data = reinterpret_cast<UINT_PTR>(static_cast<CControlUI*>(pEdit));
  if (SelectedPicture(pEdit))
    menu->AddMenuItem(IDM_RICHEDIT_SAVE_IMAGE, u"保存图片", nullptr, data);
  // A read-only edit gets neither cut nor paste. Cut and copy are greyed out while nothing is
  // selected.
  if (!readOnly) menu->AddMenuItem(IDM_RICHEDIT_CUT, u"剪切", nullptr, data)->SetEnabled(hasSel);
  menu->AddMenuItem(IDM_RICHEDIT_COPY, u"复制", nullptr, data)->SetEnabled(hasSel);
  if (!readOnly) menu->AddMenuItem(IDM_RICHEDIT_PASTE, u"粘贴", nullptr, data);
  menu->AddMenuItem(IDM_RICHEDIT_SELECT_ALL, u"全部选择", nullptr, data)->SetEnabled(length >= 1);
  menu->ShowMenu(ptScreen);
}

void CIMWindowBase::FireRichEditMenuEvent(CRichEditUI* pEdit, UINT nCommand) {
  if (!pEdit) return;
  switch (nCommand) {
    case IDM_RICHEDIT_COPY: pEdit->Copy(); break;
    case IDM_RICHEDIT_CUT: pEdit->Cut(); break;
    case IDM_RICHEDIT_PASTE: pEdit->Paste(); break;
    case IDM_RICHEDIT_SELECT_ALL: pEdit->SetSel(0, pEdit->GetTextLength()); break;
    case IDM_RICHEDIT_SAVE_IMAGE:
      // The selection is read again, since it may have changed while the menu was open.
      if (CRefPtr<ContentImage> picture = SelectedPicture(pEdit)) {
        const std::u16string path = picture->m_localPath;
        if (CxImage* image = LoadSelectedPicture(pEdit)) CIMImageHelper::SaveFile(path, image, m_hWnd);
      }
      break;
    default: break;
  }
}

// Returns null without a single selected picture or when that picture has no local path; the
// caller then saves nothing.
CxImage* CIMWindowBase::LoadSelectedPicture(CRichEditUI* pEdit) {
  CRefPtr<ContentImage> picture = SelectedPicture(pEdit);
  if (!picture || picture->m_localPath.empty()) return nullptr;
  const std::u16string path = picture->m_localPath;
  return m_PaintManager.AddxImage(path.c_str());
}

// The order matters: the base finishes first, forget runs while the object still exists, and the
// delete comes last. The callback must not delete the object itself, and an empty one is skipped.
void CIMWindowBase::EndFinalMessage(HWND hWnd, const std::function<void()>& forget) {
  WindowImplBase::OnFinalMessage(hWnd);
  if (forget) forget();
  delete this;
}
