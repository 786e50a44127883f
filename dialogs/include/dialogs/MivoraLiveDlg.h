#pragma once
// CMivoraLiveDlg: the live-room window, one per room kind. Its web view is
// made on the first address and lives in "vlt_main". Closing the room of
// kind 1 tells the IM client (IM event 100).
//
// User-interface thread only; deletes itself on its final message.

#include <cstdint>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CContainerUI;
class CWebkitUI;
}  // namespace DuiLib

class CMivoraLiveDlg : public CIMWindowBase {
 public:
  // The IM event that reports the closing of the kind-1 room.
  static constexpr unsigned long kLiveClosedEvent = 100;

  CMivoraLiveDlg();
  ~CMivoraLiveDlg() override;

  using CIMWindowBase::Create;
  // Creates the sizable window "Mivora直播", centres it and shows it with the focus.
  HWND Create(std::uint8_t kind, HWND hOwner);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void LoadControls();
  // Loads the address, making the web view first when there is none.
  void SetUrl(LPCTSTR pstrUrl, std::int32_t channelId);
  std::int32_t GetChannelId() const { return m_channelId; }
  std::uint8_t GetKind() const { return m_kind; }
  DuiLib::CWebkitUI* GetWebkit() const { return m_pWebkit; }
  // Resizes without moving or activating.
  void SetWinSize(int cx, int cy);
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CContainerUI* m_pVltMain = nullptr;
  DuiLib::CWebkitUI* m_pWebkit = nullptr;  // owned by m_pVltMain once added
  std::uint8_t m_kind = 0;
  std::int32_t m_channelId = 0;
};
