#pragma once
// CReportDlg: reports a user (1), a group (2) or a discussion group (3): a
// reason, a detail text, an optional picture uploaded through the IM library
// first, and for a user the choice to remove the friend too.
//
// A process-wide registry knows the open report windows by target type and
// id; the dialog manager asks it before it touches a window it stored, so a
// closed window is never used and a user and a group of one number do not mix.
//
// User-interface thread only; an IM listener from InitIMWindow to its final
// message, when it leaves the registry and the manager and deletes itself.

#include <cstdint>
#include <string>

#include "dialogs/IMWindowBase.h"
#include "messra/IMDefine.h"

namespace DuiLib {
class CCheckBoxUI;
class CContainerUI;
class CControlUI;
class CImagePlayerUI;
class CLabelUI;
class CRichEditUI;
}  // namespace DuiLib

class CReportDlg : public CIMWindowBase, public IMEventListener {
 public:
  enum TargetType : std::uint32_t { kUser = 1, kGroup = 2, kTmpGroup = 3 };
  enum class PictureState { kNone, kUploading, kDone, kFailed };
  // The upload's call type, by which the result is recognised.
  static constexpr unsigned int kUploadCallType = 6;
  static constexpr std::uint8_t kOtherReason = 7;

  CReportDlg(std::uint32_t targetId, std::uint32_t targetType);
  ~CReportDlg() override;

  // True when the type is this window's and the registry marks the target open.
  bool isReportCreated(std::uint32_t targetId, std::uint32_t targetType) const;
  // The open window of a target, or null.
  static CReportDlg* FindOpen(std::uint32_t targetId, std::uint32_t targetType);

  void LoadControls();
  // Asks for a picture; true when a usable one was chosen.
  bool AddPic();

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  // The note line for a target; the names are escaped for the markup.
  static std::u16string NoteText(std::uint32_t targetId, std::uint32_t targetType);

  std::uint8_t GetReason() const { return m_reason; }
  std::uint32_t GetTargetId() const { return m_targetId; }
  std::uint32_t GetTargetType() const { return m_targetType; }
  const std::u16string& GetPicPath() const { return m_picPath; }
  const std::u16string& GetPicUrl() const { return m_picUrl; }
  PictureState GetPictureState() const { return m_picState; }
  // The user data of the upload waited for, which its answer carries back.
  const ProtoValue& UploadForTesting() const { return m_upload; }

 private:
  void OnOk();
  void StartUpload();
  void ShowUploadResult(bool ok);

  DuiLib::CLabelUI* m_pLbNote = nullptr;
  DuiLib::CRichEditUI* m_pReditDetail = nullptr;
  DuiLib::CControlUI* m_pLbTips = nullptr;
  DuiLib::CCheckBoxUI* m_pChkDeleteFriend = nullptr;
  DuiLib::CControlUI* m_pHltAddPic = nullptr;
  DuiLib::CControlUI* m_pHltChangePic = nullptr;
  DuiLib::CImagePlayerUI* m_pImgWaiting = nullptr;
  DuiLib::CControlUI* m_pLbPicStateIcon = nullptr;
  DuiLib::CControlUI* m_pLbPicStateTip = nullptr;
  std::uint8_t m_reason = 1;
  std::uint32_t m_targetType;
  std::uint32_t m_targetId;
  std::u16string m_picPath;
  std::u16string m_picUrl;
  PictureState m_picState = PictureState::kNone;
  ProtoValue m_upload;  // {"ui32ReportUpload": number of the latest upload}
};
