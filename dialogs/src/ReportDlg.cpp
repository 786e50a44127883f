/*
 * Runs the window in which a user, a group or a discussion group is reported. A click on a reason
 * sets m_reason, a chosen picture is uploaded at once, and OnOk sends reason, detail text and
 * picture address in one request. The window enters itself in a registry by type and id, and it
 * listens for events from InitIMWindow until OnFinalMessage. Uploads are answered later:
 * StartUpload numbers the request, OnIMEvent accepts the answer with that number, and m_picState
 * and m_picUrl carry the outcome to OnOk.
 */
#include "dialogs/ReportDlg.h"

#include <map>
#include <utility>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "runtime/CodeConversion.h"
#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/PictureUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"

#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMFileDlg.h"

using namespace DuiLib;

namespace {

constexpr DWORD kDetailFocusBorder = 0xFF87C8FB;
constexpr int kMinPictureSide = 16;
// A Chinese character takes two bytes in GBK, so 14 of them fit and a 15th brings the cut and the
// dots.
constexpr int kTmpGroupNameBytes = 28;  // in the ANSI code page
constexpr int kWaitingFrames = 8;
constexpr int kWaitingFrameMs = 90;

// The open report windows by (target type, target id).
std::map<std::pair<std::uint32_t, std::uint32_t>, CReportDlg*>& Registry() {
  // Built on first use, so it is there whenever the first window registers.
  static std::map<std::pair<std::uint32_t, std::uint32_t>, CReportDlg*> open;
  return open;
}

// Ties an option's control name to the number sent as ui8Type. Notify searches by name, so an
// option without a row here sets no reason.
struct Reason {
  const char16_t* option;
  std::uint8_t reason;
};
constexpr Reason kReasons[] = {
    {u"opt_ad_info", 1},        {u"opt_harass", 2},   {u"opt_illegal_action", 3}, {u"opt_abuse_action", 4},
    {u"opt_swindle_action", 5}, {u"opt_plugn_in", 6}, {u"opt_other_reason", 7},
};

// Names are set inside {c} markup: escaped, so that markup characters in a nick or group name are
// shown as text.
std::u16string Escaped(const std::u16string& text) {
  return std::u16string(CRenderEngine::EscapeHtmlText(text.c_str()).GetData());
}

}  // namespace

CReportDlg::CReportDlg(std::uint32_t targetId, std::uint32_t targetType)
    : m_targetType(targetType), m_targetId(targetId) {
  // A second window for the same target replaces the entry, which is why both removals compare the
  // pointer first.
  Registry()[{targetType, targetId}] = this;
}

CReportDlg::~CReportDlg() {
  auto it = Registry().find({m_targetType, m_targetId});
  // Covers an object that goes without OnFinalMessage. After that call the entry is gone already
  // and nothing is found.
  if (it != Registry().end() && it->second == this) Registry().erase(it);
}

// Looks at all open windows, but a type other than this window's own gives false even when such a
// window is open.
bool CReportDlg::isReportCreated(std::uint32_t targetId, std::uint32_t targetType) const {
  return targetType == m_targetType && FindOpen(targetId, targetType) != nullptr;
}

CReportDlg* CReportDlg::FindOpen(std::uint32_t targetId, std::uint32_t targetType) {
  auto it = Registry().find({targetType, targetId});
  return it == Registry().end() ? nullptr : it->second;
}

CDuiString CReportDlg::GetSkinFile() { return u"xml\\ReportDlg.xml"; }

void CReportDlg::LoadControls() {
  m_pLbNote = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_note"));
  m_pReditDetail = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"redit_detail_intro"));
  m_pLbTips = m_PaintManager.FindControl(u"lb_tips");
  m_pChkDeleteFriend = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(u"chk_delete_friend"));
  m_pHltAddPic = m_PaintManager.FindControl(u"hlt_add_pic");
  m_pHltChangePic = m_PaintManager.FindControl(u"hlt_change_pic");
  m_pImgWaiting = static_cast<CImagePlayerUI*>(m_PaintManager.FindControl(u"img_waiting"));
  m_pLbPicStateIcon = m_PaintManager.FindControl(u"lb_pic_state_icon");
  m_pLbPicStateTip = m_PaintManager.FindControl(u"lb_pic_state_tip");
  // Adding only to an empty player keeps frames that the skin brings and makes a second call
  // harmless.
  if (m_pImgWaiting && m_pImgWaiting->GetFrameCount() == 0) {
    for (int i = 0; i < kWaitingFrames; ++i)
      m_pImgWaiting->AddImageFile(platform::FormatW(u"commonbtn/waiting_%d.png", i).c_str());
    m_pImgWaiting->AddElapse(kWaitingFrameMs);
  }
}

std::u16string CReportDlg::NoteText(std::uint32_t targetId, std::uint32_t targetType) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  switch (targetType) {
    case kUser:
      if (const user_info* user = data.GetUserInfo(targetId))
        return platform::FormatW(
            u"{c #000000}你正要举报{/c}{c #119cff}%s #%d{/c}{c #000000}，请选择一个理由：{/c}",
            Escaped(user->strNick).c_str(), targetId);
      break;
    case kGroup:
      if (const group_info* group = data.GetGroupInfo(targetId))
        return platform::FormatW(
            u"{c #000000}你正要举报群{/c}{c #119cff}%s #%d{/c}{c #000000}，请选择一个理由：{/c}",
            Escaped(group->strGrpName).c_str(), targetId);
      break;
    case kTmpGroup:
      if (const tmp_group_info* tmp = data.GetTmpGroupInfo(targetId)) {
        std::u16string name = tmp->strGrpName;
        if (CodeConversion::w2s(name).size() > kTmpGroupNameBytes) {
          name = CodeConversion::CutByGbkLen(name, kTmpGroupNameBytes);
          // A cut right after the separator would read "、...", so the separator goes before the
          // dots are added.
          if (!name.empty() && name.back() == u'、') name.pop_back();
          name += u"...";
        }
        return platform::FormatW(
            u"{c #000000}你正要举报讨论组{/c}{c #119cff}%s{/c}{c #000000}，请选择一个理由：{/c}",
            Escaped(name).c_str());
      }
      break;
    default:
      TraceLogger::Instance().Log(BaseLogger::kInfo, u"不正确的举报类型：%u", targetType);
      FileLogger::Instance().Log(BaseLogger::kInfo, 101, u".\\ReportDlg", u"不正确的举报类型：%u", targetType);
      break;
  }
  // Also reached when the target's record is not in the data manager: the note is then the bare
  // id.
  return platform::FormatW(u"%u", targetId);
}

void CReportDlg::InitIMWindow() {
  LoadControls();
  IMMain::Instance().AddListener(this);
  m_pLbNote->SetText(NoteText(m_targetId, m_targetType).c_str());
  // OnOk goes by the check mark alone, not by the type, so the hidden box has to stay unchecked.
  if (m_targetType != kUser) m_pChkDeleteFriend->SetVisible(false);
}

void CReportDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close" || name == u"btn_cancel") {
    Close(1);
    return;
  }
  // Choosing any reason also takes away the hint that OnOk shows for a missing detail text.
  for (const Reason& r : kReasons) {
    if (name != r.option) continue;
    m_pLbTips->SetVisible(false);
    m_reason = r.reason;
    if (r.reason == kOtherReason) {
      m_pReditDetail->SetFocus();
      m_pReditDetail->SetFocusBorderColor(kDetailFocusBorder);
    }
    return;
  }
  if (name == u"btn_add_pic" || name == u"btn_change_pic") {
    if (AddPic()) StartUpload();
  } else if (name == u"btn_ok") {
    OnOk();
  }
}

// False when the user cancels, the file does not load or a side is under 16 pixels: 200 x 15 is
// refused, 16 x 16 passes. m_picPath changes only on success, so a failed choice leaves the
// earlier picture and its upload as they were.
bool CReportDlg::AddPic() {
  // The file dialog wants label and patterns split by a null and an empty string at the end.
  static const WCHAR kFilter[] = u"图片文件 (*.jpg;*.png)\0*.jpg;*.png\0\0";
  CIMFileDlg dlg(TRUE, nullptr, nullptr, 6, kFilter, m_hWnd);
  if (!dlg.DoModal()) return false;
  const std::u16string path = dlg.GetPathName();
  // A fresh load: the file may have changed since it was last chosen.
  m_PaintManager.RemoveImage(path.c_str());
  const TImageInfo* image = m_PaintManager.AddImage(path.c_str());
  if (!image) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"打开图片文件失败");
    return false;
  }
  if (image->nX < kMinPictureSide || image->nY < kMinPictureSide) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"打开的图片尺寸太小，请重新选择一张图片");
    return false;
  }
  m_picPath = path;
  return true;
}

void CReportDlg::StartUpload() {
  // Cleared first, so that a report sent during the new upload does not carry the previous
  // picture.
  m_picUrl.clear();
  m_picState = PictureState::kUploading;
  if (m_pHltAddPic->IsVisible()) {
    m_pHltAddPic->SetVisible(false);
    m_pHltChangePic->SetVisible(true);
  }
  m_pImgWaiting->SetVisible(true);
  m_pImgWaiting->Start();
  m_pLbPicStateIcon->SetVisible(false);
  m_pLbPicStateTip->SetText(u"图片正在加载");
  // Every report window uploads with the same call type: the user data names
  // this request, so that only its own answer counts, and only the latest.
  static std::uint32_t s_lastUpload = 0;
  m_upload = ProtoValue(ProtoValue::ObjectType);
  // After a second choice m_upload holds, say, 2, and the late answer to upload 1 no longer
  // matches.
  m_upload[u"ui32ReportUpload"] = ++s_lastUpload;
  // A refused upload never reports: show it as failed now rather than loading for ever.
  if (!IMMain::Instance().UploadImg(m_picPath, static_cast<std::uint8_t>(m_targetType), m_targetId, kUploadCallType,
                                    m_upload))
    ShowUploadResult(false);
}

// Leaving kUploading also closes the door in OnIMEvent: a repeated answer to the same upload is
// ignored.
void CReportDlg::ShowUploadResult(bool ok) {
  m_picState = ok ? PictureState::kDone : PictureState::kFailed;
  m_pImgWaiting->Stop();
  m_pImgWaiting->SetVisible(false);
  m_pLbPicStateIcon->SetVisible(true);
  m_pLbPicStateIcon->SetBkImage(ok ? u"commonbtn/check_1.png" : u"commonbtn/tip.png");
  m_pLbPicStateTip->SetText(ok ? u"图片加载完成" : u"图片加载失败");
}

void CReportDlg::OnIMEvent(unsigned long event, unsigned int param1, long, const ProtoValue& data) {
  if (event != IMEVT_UPLOAD_IMG_RESULT || static_cast<unsigned int>(data[u"calltype"]) != kUploadCallType) return;
  // Values compare as scalars only, so the number is compared, not the objects.
  const ProtoValue& upload = data[u"userdata"];
  // The object and integer checks come first, so that user data of another shape is dropped before
  // a number is read from it.
  if (m_picState != PictureState::kUploading || upload.type() != ProtoValue::ObjectType ||
      !upload[u"ui32ReportUpload"].isInt() ||
      static_cast<unsigned int>(upload[u"ui32ReportUpload"]) != static_cast<unsigned int>(m_upload[u"ui32ReportUpload"]))
    return;
  m_picUrl = data[u"strUrl"].isString() ? data[u"strUrl"].string() : std::u16string();
  // A result of 0 with an empty or non-string strUrl still counts as failed.
  ShowUploadResult(param1 == 0 && !m_picUrl.empty());
  // A failed answer may bring an address too, and OnOk would attach any that is not empty.
  if (m_picState == PictureState::kFailed) m_picUrl.clear();
}

void CReportDlg::OnOk() {
  if (!CIMDataMgr::Instance().m_bConnected) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    return;
  }
  const std::u16string detail(m_pReditDetail->GetText());
  // The "other" reason says nothing by itself, so it needs a text. The window stays open with its
  // input.
  if (m_reason == kOtherReason && detail.empty()) {
    m_pLbTips->SetVisible(true);
    return;
  }
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32TargetId"] = m_targetId;
  request[u"ui8TargetType"] = m_targetType;
  request[u"ui8Type"] = static_cast<unsigned int>(m_reason);
  request[u"strInfo"] = detail;
  // Left out when no upload was started, or when it is still running or has failed.
  if (!m_picUrl.empty()) request[u"strUrl"] = m_picUrl;
  IMMain::Instance().Report(request);
  // A separate request after the report. Neither call's result is looked at before the window
  // closes.
  if (m_pChkDeleteFriend->GetCheck()) {
    ProtoValue remove(ProtoValue::ObjectType);
    remove[u"ui32Uid"] = m_targetId;
    IMMain::Instance().DeleteFriend(remove);
  }
  Close(1);
}

void CReportDlg::OnFinalMessage(HWND hWnd) {
  // Off the listener list first, so that no event reaches an object about to go.
  IMMain::Instance().RemoveListener(this);
  auto it = Registry().find({m_targetType, m_targetId});
  if (it != Registry().end() && it->second == this) Registry().erase(it);
  // Copies for the callback, which thus reads no member of a window that may be gone by then.
  const std::uint32_t id = m_targetId;
  const CReportDlg* self = this;
  EndFinalMessage(hWnd, [id, self] { CCommonDlgMgr::Instance().RemoveReportDlg(id, self); });
}
