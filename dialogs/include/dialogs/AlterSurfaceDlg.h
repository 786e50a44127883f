#pragma once
// CAlterSurfaceDlg: the skin window, a page where the user picks skins and
// chat bubbles. The IM client reports its skin and bubble downloads here
// (through the dialog manager's GetAlterSurfaceDlg); each report becomes a
// call of the page's script function of the same name.
//
// User-interface thread only; deletes itself on its final message.

#include <cstdint>
#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CWebkitUI;
}  // namespace DuiLib

class CAlterSurfaceDlg : public CIMWindowBase {
 public:
  // 1 opens the page on its bubble tab.
  explicit CAlterSurfaceDlg(int nBubbleTab);
  ~CAlterSurfaceDlg() override;

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  virtual void LoadControls();
  virtual void InitData();
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  // Progress reports take (id, bytes in total, bytes done), as the client hands them on; the page's
  // functions take done before total.
  void DownloadSkinProgress(std::uint32_t skinId, std::uint64_t total, std::uint64_t done);
  void DownloadSkinComplete(std::uint32_t skinId, std::uint32_t result);
  void DownloadBubbleProgress(std::uint32_t bubbleId, std::uint64_t total, std::uint64_t done);
  void DownloadBubbleComplete(std::uint32_t bubbleId, std::uint32_t result);

  // The page keeps its own lists; these stay for callers and do nothing.
  void AddBubble() {}
  void AddOfficialSkin() {}
  void AddPureColorSkin() {}

  // The script text each report runs in the page.
  static std::u16string ProgressScript(const char16_t* function, std::uint32_t id, std::uint64_t done,
                                       std::uint64_t total);
  static std::u16string CompleteScript(const char16_t* function, std::uint32_t id, std::uint32_t result);

  int GetBubbleTab() const { return m_nBubbleTab; }
  DuiLib::CWebkitUI* GetWebkit() const { return m_pWebkit; }

 private:
  void RunScript(const std::u16string& script);

  int m_nBubbleTab;
  DuiLib::CWebkitUI* m_pWebkit = nullptr;  // owned by the layout
};
